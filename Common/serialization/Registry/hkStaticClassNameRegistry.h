#pragma once
// A registry over a null-terminated list of class records in static storage. Built during static construction,
// so it allocates nothing; the list is not owned.
#include "Common/serialization/Registry/hkClassNameRegistry.h"

class hkStaticClassNameRegistry : public hkClassNameRegistry {
public:
    // A list that needs no metadata update: ready at once.
    hkStaticClassNameRegistry(const hkClass* const* classes, int classVersion, const char* name)
        : m_name(name), m_classes(classes), m_classVersion(classVersion), m_ready(true) {}
    // Writable records of an older metadata version: the first query updates them in place. A list the update
    // refuses leaves the registry not ready, answering null and nothing.
    hkStaticClassNameRegistry(hkClass* const* classes, int classVersion, const char* name)
        : m_name(name), m_classes(classes), m_classVersion(classVersion), m_ready(false) {}

    const char* getName() const override { return m_name; }
    const hkClass* getClassByName(const char* className) const override;
    void getClasses(hkArray<const hkClass*>& classes) const override;

    const hkClass* const* getClassList() const { return m_classes; }
    int getClassVersion() const { return m_classVersion; }
    bool isReady() const { return m_ready; }

private:
    bool checkReady() const;

    const char* m_name;
    const hkClass* const* m_classes;
    int m_classVersion;
    mutable bool m_ready;
    mutable bool m_refused = false;
};
