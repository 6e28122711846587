#pragma once
// Told when phantoms come into a world, leave it, change shape or are deleted. Only the shape change does
// anything by default: it reads as a removal and a new addition while the phantom is in a world.
class hkpPhantom;

class hkpPhantomListener {
public:
    virtual ~hkpPhantomListener() = default;
    virtual void phantomAddedCallback(hkpPhantom* phantom) { (void)phantom; }
    virtual void phantomRemovedCallback(hkpPhantom* phantom) { (void)phantom; }
    virtual void phantomShapeSetCallback(hkpPhantom* phantom);
    virtual void phantomDeletedCallback(hkpPhantom* phantom) { (void)phantom; }
};
