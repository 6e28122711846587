#pragma once
// Test helper: message boxes recorded to a temporary log instead of shown, for one scope.
#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <string>

namespace testing_support {

class RecordedMessages {
public:
    RecordedMessages() { setenv("KORVALDE_MESSAGE_LOG", log().c_str(), 1); }
    ~RecordedMessages() { unsetenv("KORVALDE_MESSAGE_LOG"); }

    // Style, title and text of each box, one line each.
    std::string text() const { return readFile(log()); }

private:
    std::string log() const { return folder.path() + "/messages.log"; }
    TemporaryFolder folder;
};

} // namespace testing_support
