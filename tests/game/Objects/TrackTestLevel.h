#pragma once
// A manager to build track objects in: spline chains given as lists of points, and objects that read their
// attributes from an element text as a level file gives them.
#include "framework/Xml/XmlFile.h"
#include "game/Objects/SplinePoint.h"
#include "game/Scene/GameObjectManager.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

namespace Game::Testing {

inline void expectTrackVectorNear(const Vector3& actual, const Vector3& expected, float tolerance,
                                  const std::string& label) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << label;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << label;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << label;
}

class TrackTestLevel {
public:
    TrackTestLevel() : manager(new GameObjectManager()) {}
    ~TrackTestLevel() {
        manager->clear();
        for (GameObjectBase*& object : created)
            releaseReference(object);
        releaseReference(manager);
    }
    TrackTestLevel(const TrackTestLevel&) = delete;
    TrackTestLevel& operator=(const TrackTestLevel&) = delete;

    // Points named prefix1, prefix2, ... linked in order; the first has no prev, the last no next.
    void addChain(const std::string& prefix, const std::vector<Vector3>& points) const {
        for (std::size_t i = 0; i < points.size(); ++i) {
            auto* point = new SplinePoint();
            point->name = prefix + std::to_string(i + 1);
            point->position = points[i];
            if (i > 0)
                point->prev = prefix + std::to_string(i);
            if (i + 1 < points.size())
                point->next = prefix + std::to_string(i + 2);
            manager->add(point);
            releaseReference(point);
        }
    }
    // A new object of class T that has read the attributes; added to the manager unless told otherwise.
    template <class T> T* add(const std::string& attributes, bool managed = true) const {
        auto* object = new T();
        read(*object, attributes);
        if (managed)
            manager->add(object);
        created.push_back(object);
        return object;
    }
    static void read(GameObjectBase& object, const std::string& attributes) {
        TiXmlDocument document;
        ASSERT_TRUE(parseXmlText("<Element " + attributes + "/>", document));
        object.readXml(*document.RootElement());
    }

    GameObjectManager* manager;

private:
    mutable std::vector<GameObjectBase*> created; // the creator's references, let go after the manager's
};

} // namespace Game::Testing
