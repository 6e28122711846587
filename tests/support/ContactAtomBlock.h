#pragma once
// A contact atom in one block with its points and properties entries, as the contact data allocates it: every
// point and entry zero until the test sets them.
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"

#include <new>
#include <vector>

class ContactAtomBlock {
public:
    explicit ContactAtomBlock(int numPoints, int numUserDatasA = 0, int numUserDatasB = 0)
        : m_storage(vectorsFor(numPoints, numUserDatasA, numUserDatasB)) {
        auto* atom = ::new (static_cast<void*>(m_storage.data())) hkpSimpleContactConstraintAtom();
        atom->numContactPoints = hkUint16(numPoints);
        atom->numReservedContactPoints = hkUint16(numPoints);
        atom->maxNumContactPoints = hkUint16(numPoints);
        atom->numUserDatasForBodyA = hkUint8(numUserDatasA);
        atom->numUserDatasForBodyB = hkUint8(numUserDatasB);
        atom->contactPointPropertiesStriding =
            hkUint8(hkpSimpleContactConstraintAtom::propertiesStriding(numUserDatasA, numUserDatasB));
        atom->sizeOfAllAtoms = hkUint16(m_storage.size() * sizeof(hkVector4));
    }

    hkpSimpleContactConstraintAtom* atom() {
        return reinterpret_cast<hkpSimpleContactConstraintAtom*>(m_storage.data());
    }
    hkContactPoint& point(int i) { return atom()->getContactPoints()[i]; }
    hkpContactPointPropertiesEntry& properties(int i) { return *atom()->getContactPointProperties(i); }

    // A point at `position` whose normal (unit, from B towards A) carries the signed distance in w.
    void setPoint(int i, const hkVector4& position, const hkVector4& normal, hkReal distance) {
        point(i).position = position;
        point(i).separatingNormal = normal;
        point(i).separatingNormal(3) = distance;
    }

private:
    static size_t vectorsFor(int numPoints, int numUserDatasA, int numUserDatasB) {
        const size_t bytes =
            sizeof(hkpSimpleContactConstraintAtom) + numPoints * sizeof(hkContactPoint) +
            numPoints * size_t(hkpSimpleContactConstraintAtom::propertiesStriding(numUserDatasA, numUserDatasB));
        return (bytes + 15) / 16;
    }

    std::vector<hkVector4> m_storage;
};
