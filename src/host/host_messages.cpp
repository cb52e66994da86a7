/*
 * Converts between the channel's JSON text and plain structs, and checks --set arguments. Parsing
 * only collects: ParsePageMessage fills a PageMessage without touching the control and throws at
 * the first bad member, so a message comes back complete or not at all. In the other direction the
 * message builders pass a QJsonObject through compact, which leaves the escaping to Qt. No state
 * is kept between calls.
 */
#include "host/host_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <cmath>

#include "settings/session_params.h"
#include "support/error.h"

namespace qs::host {

namespace {

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text for a message to the page, cut at a character boundary so that
// the whole message stays far below what the browser accepts from a host;
// the cut is marked with the length of the whole text.
std::string shortened(std::string_view text) {
    if (text.size() <= kMaxReplyText) return std::string(text);
    // text[cut] is the first byte left out; while it is a UTF-8 continuation byte (10xxxxxx) the
    // cut moves back towards that character's lead byte. With a three-byte character at offsets
    // 65535 to 65537, cut goes from 65536 to 65535 and the character is dropped whole.
    std::size_t cut = kMaxReplyText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string valueText(const QString& name, const QJsonValue& value) {
    if (value.isString()) return value.toString().toStdString();
    if (value.isNull()) return {};
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers below 1e15 are exact in a double and fit a long long, so 300 becomes "300"
        // without exponent or fraction. Other numbers take the 'g' format: 0.5 gives "0.5" and
        // 1e20 gives "1e+20".
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return std::to_string(static_cast<long long>(d));
        return QString::number(d, 'g', 17).toStdString();
    }
    // Booleans, arrays and objects end up here; the exception rejects the whole message, not just
    // this property.
    throw Error("property \"" + name.toStdString() + "\": a value must be a string, a number or null");
}

}  // namespace

bool IsFormEvent(std::string_view name) {
    static constexpr std::string_view kEvents[] = {
        "OnActivate",   "OnClick",    "OnCreate",     "OnDblClick",   "OnDestroy",
        "OnDeactivate", "OnKeyPress", "OnMouseEnter", "OnMouseLeave", "OnPaint"};
    for (std::string_view e : kEvents)
        if (e == name) return true;
    return false;
}

bool IsCredentialProperty(std::string_view name) {
    // Compared in lower case, so "Verify" is caught as well as "verify".
    const QString lower = q(name).toLower();
    return lower == "data" || lower == "verify";
}

PropertyPut ParseSetArgument(std::string_view argument) {
    // The first "=" splits, so the value may contain others: "url=a=b" gives the name "url" and
    // the value "a=b". "url=" is accepted with an empty value, while "=b" is refused.
    const std::size_t eq = argument.find('=');
    if (eq == std::string_view::npos || eq == 0)
        throw Error("--set expects name=value, found \"" + std::string(argument) + "\"");
    PropertyPut put{std::string(argument.substr(0, eq)), std::string(argument.substr(eq + 1))};
    if (!FindProperty(put.name)) throw Error("--set: unknown property \"" + put.name + "\"");
    if (IsCredentialProperty(put.name))
        throw Error("--set: the credential \"" + put.name +
                    "\" is not taken from the command line, where every user of the machine can read it; "
                    "put it in the properties file (--props) or send it over the native-messaging channel");
    return put;
}

PageMessage ParsePageMessage(std::string_view json) {
    if (json.size() > kMaxPageMessage)
        throw Error("message of " + std::to_string(json.size()) + " bytes is longer than the limit of " +
                    std::to_string(kMaxPageMessage) + " bytes for a page message");
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError)
        throw Error("message is not JSON: " + error.errorString().toStdString() + " at offset " +
                    std::to_string(error.offset));
    if (!doc.isObject()) throw Error("message is not a JSON object");
    const QJsonObject object = doc.object();
    PageMessage message;
    // QJsonObject iterates in key order ("close", "events", "set"), not in the order the page
    // wrote. The loop therefore only records the members, and the caller decides the order in
    // which they take effect.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "set") {
            if (!it.value().isObject()) throw Error("\"set\" must be an object of property assignments");
            const QJsonObject set = it.value().toObject();
            message.hasSet = true;
            for (auto p = set.begin(); p != set.end(); ++p)
                message.properties.push_back({p.key().toStdString(), valueText(p.key(), p.value())});
        } else if (it.key() == "events") {
            if (!it.value().isArray()) throw Error("\"events\" must be an array of event names");
            message.hasEvents = true;
            for (const QJsonValue& v : it.value().toArray()) {
                // toString gives an empty text for a value that is not a string, so the error then
                // shows "" as the name.
                const std::string name = v.toString().toStdString();
                if (!v.isString() || !IsFormEvent(name))
                    throw Error("\"events\": unknown form event \"" + name + "\"");
                message.events.push_back(name);
            }
        } else if (it.key() == "close") {
            if (!it.value().isBool()) throw Error("\"close\" must be true or false");
            message.close = it.value().toBool();
        } else {
            throw Error("unknown member \"" + it.key().toStdString() +
                        "\" (expected \"set\", \"events\" or \"close\")");
        }
    }
    return message;
}

std::string EventMessage(std::string_view event, std::string_view key) {
    QJsonObject object{{"event", q(event)}};
    // For other events a key passed by the caller is left out of the message.
    if (event == "OnKeyPress") object.insert("key", q(key));
    return compact(object);
}

std::string PropertyErrorMessage(std::string_view name, std::string_view message) {
    return compact(QJsonObject{
        {"event", "PropertyError"}, {"name", q(shortened(name))}, {"message", q(shortened(message))}});
}

std::string MessageErrorMessage(std::string_view message) {
    return compact(QJsonObject{{"event", "MessageError"}, {"message", q(shortened(message))}});
}

}  // namespace qs::host
