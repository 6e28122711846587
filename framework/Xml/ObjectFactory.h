#pragma once
#include <map>
#include <string>

class TiXmlElement;

namespace Game {

class XmlSerializeable;

// The process-wide map from type name (case-sensitive) to the creator of that level-object class.
// Classes register during static initialisation, before main; the map is plain data and has no lock.
class ObjectFactory {
public:
    // Returns a new object with reference count 1, the caller's reference.
    using Creator = XmlSerializeable* (*)();

    // Registers a class before main: static const ObjectFactory::Registration registration("Car", &Car::create);
    struct Registration {
        Registration(const char* name, Creator creator) { registerType(name, creator); }
    };

    // Creates the empty map unless it exists.
    static void ensureMap();
    // Registering a name again replaces its creator.
    static void registerType(const std::string& name, Creator creator);
    // A new object for the element's tag that has read the element, or null for a tag that is not
    // registered. The object holds the creator's reference.
    static XmlSerializeable* create(const TiXmlElement& element);
    static void destroyMap();

private:
    // A pointer, constant-initialised to null, so that registrations from any translation unit's static
    // initialisers can run before this one's.
    static inline std::map<std::string, Creator>* creators = nullptr;
};

} // namespace Game
