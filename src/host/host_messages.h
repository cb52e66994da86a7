// What the host exchanges with the hosting page: property assignments in
// (from a properties file, from "--set name=value" arguments, or as JSON
// messages of the browser's native-messaging channel) and the control's
// events out.
//
// Messages from the page (UTF-8 JSON objects):
//   {"set": {"url": "https://cases.example/app/", "mode": "nscan", "imgdpi": 300}}
//       property assignments; a value is a string, a number (its decimal
//       text) or null (an empty text);
//   {"events": ["OnKeyPress", "OnClick"]}
//       the form events the page listens to (it replaces the earlier list);
//       OnClosePage is always sent;
//   {"close": true}
//       the page closes the control: the window closes, which destroys it.
// A message may carry several members; "set" is applied first, "close" last.
//
// Messages to the page:
//   {"event": "OnClosePage"}                 the page is expected to close itself
//   {"event": "OnKeyPress", "key": "a"}      and the other form events by name
//   {"event": "PropertyError", "name": "imgdpi", "message": "..."}
//   {"event": "MessageError", "message": "..."}   a message that could not be used
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qs::host {

// The longest message from the page that is parsed: its property values
// are capped far lower (kMaxPropertyBytes), and parsing a message of tens of
// megabytes costs gigabytes of memory. A longer one gets a MessageError.
inline constexpr std::size_t kMaxPageMessage = std::size_t{4} << 20;
// The longest text (a name or a reason) in a message to the page: a longer
// one is cut and marked with its length, so that the reply is sent.
inline constexpr std::size_t kMaxReplyText = std::size_t{64} << 10;

struct PropertyPut {
    std::string name;
    std::string value;
};

// The credentials "data" and "verify".
bool IsCredentialProperty(std::string_view name);

// "name=value" of a --set argument. Throws qs::Error for a missing "=", an
// unknown property, and for a credential: a command line is visible to
// every user of the machine, so credentials come from the properties file or
// the native-messaging channel.
PropertyPut ParseSetArgument(std::string_view argument);

struct PageMessage {
    bool hasSet = false;  // a "set" member, even an empty one
    std::vector<PropertyPut> properties;
    bool hasEvents = false;
    std::vector<std::string> events;
    bool close = false;
};

// The form events a page may listen to.
bool IsFormEvent(std::string_view name);

// Parses one message from the page. Throws qs::Error with the reason when it
// is not a JSON object of the form above. Unknown property names are kept:
// assigning them reports the error back to the page, like any failed put.
PageMessage ParsePageMessage(std::string_view json);

// {"event": NAME} and, for OnKeyPress, the key.
std::string EventMessage(std::string_view event, std::string_view key = {});
std::string PropertyErrorMessage(std::string_view name, std::string_view message);
std::string MessageErrorMessage(std::string_view message);

}  // namespace qs::host
