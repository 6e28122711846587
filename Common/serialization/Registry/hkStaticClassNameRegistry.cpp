/*
 * Answers class lookups by name from a fixed list. Each query first passes through checkReady,
 * which brings older records up to date once and remembers either outcome, so neither a success
 * nor a refusal is tried again.
 */
#include "Common/serialization/Registry/hkStaticClassNameRegistry.h"

#include "Common/Base/Reflection/hkClass.h"
#include "Common/serialization/Version/hkVersionUtil.h"

#include <cstring>

bool hkStaticClassNameRegistry::checkReady() const {
    if (!m_ready && !m_refused) {
        // Only the not-ready constructor takes a writable list.
        if (hkVersionUtil::updateMetadataInplace(const_cast<hkClass* const*>(m_classes), m_classVersion) == HK_SUCCESS)
            m_ready = true;
        else
            m_refused = true;
    }
    return m_ready;
}

const hkClass* hkStaticClassNameRegistry::getClassByName(const char* className) const {
    if (!className || !checkReady())
        return nullptr;
    // Scans in list order and compares text, so of two records with the same name the first
    // answers.
    for (const hkClass* const* c = m_classes; *c; ++c) {
        if (std::strcmp((*c)->getName(), className) == 0)
            return *c;
    }
    return nullptr;
}

void hkStaticClassNameRegistry::getClasses(hkArray<const hkClass*>& classes) const {
    if (!checkReady())
        return;
    for (const hkClass* const* c = m_classes; *c; ++c)
        classes.pushBack(*c);
}
