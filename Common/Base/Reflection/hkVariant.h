#pragma once
// An object together with the reflection record that describes it.
class hkClass;

struct hkVariant {
    void* m_object;
    const hkClass* m_class;
};

static_assert(sizeof(hkVariant) == 16);
