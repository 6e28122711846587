#pragma once
// Told when phantoms come into a world, leave it, change shape or are deleted.
class hkpPhantom;

class hkpPhantomListener {
public:
    virtual ~hkpPhantomListener() = default;
    virtual void phantomAddedCallback(hkpPhantom* phantom) { (void)phantom; }
    virtual void phantomRemovedCallback(hkpPhantom* phantom) { (void)phantom; }
    virtual void phantomShapeSetCallback(hkpPhantom* phantom) { (void)phantom; }
    virtual void phantomDeletedCallback(hkpPhantom* phantom) { (void)phantom; }
};
