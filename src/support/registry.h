// Entries that register themselves by name while the program starts, so
// that each lives in a file of its own and no shared list needs editing:
// the commands of qorvascan-tool and of its headless runner, the route
// installers of the reference case service.
//
//   QS_REGISTER(Command, "name", ...)   at namespace scope in a .cpp file
//   Registry<Command>::all()           every entry, in name order
//
// A later registration of the same name replaces the earlier one. The
// entries are complete before main() runs; the registry is read, never
// changed, afterwards.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace qs {

template <typename Entry, typename Tag = Entry>
class Registry {
  public:
    using Entries = std::map<std::string, Entry>;

    static Entries& all() {
        static Entries entries;
        return entries;
    }

    // A static object of this type adds its entry.
    struct Registrar {
        Registrar(std::string name, Entry entry) { all()[std::move(name)] = std::move(entry); }
    };
};

}  // namespace qs

#define QS_REGISTRY_CONCAT2(a, b) a##b
#define QS_REGISTRY_CONCAT(a, b) QS_REGISTRY_CONCAT2(a, b)
// Registers `Type{...}` under `name`, once per line of a file.
#define QS_REGISTER(Type, name, ...)                                                          \
    static const ::qs::Registry<Type>::Registrar QS_REGISTRY_CONCAT(qs_registrar_, __LINE__)( \
        name, Type{__VA_ARGS__})
