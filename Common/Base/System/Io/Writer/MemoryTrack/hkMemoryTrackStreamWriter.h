#pragma once
// Appends everything written to a memory track.
#include "Common/Base/System/Io/Util/hkMemoryTrack.h"
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

class hkMemoryTrackStreamWriter : public hkStreamWriter {
public:
    enum TrackOwnership { TRACK_TAKE = 0, TRACK_BORROW = 1 };

    // A taken track was made with new and is deleted with the writer.
    hkMemoryTrackStreamWriter(hkMemoryTrack* track, TrackOwnership ownership)
        : m_track(track), m_ownership(ownership) {}
    ~hkMemoryTrackStreamWriter() override;

    bool isOk() const override { return true; }
    int write(const void* buffer, int nbytes) override;
    // The total size of the track.
    int tell() const override { return m_track->getSize(); }
    void clear() { m_track->clear(); }

private:
    hkMemoryTrack* m_track;
    TrackOwnership m_ownership;
};
