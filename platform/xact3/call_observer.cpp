/*
 * Holds one callback for the whole process and passes it the call names reported by the adapter;
 * while it is empty, reports are dropped.
 */
#include "platform/xact3/call_observer.h"

#include <utility>

namespace platform {
namespace {

Xact3CallObserver& observer() {
    static Xact3CallObserver current;
    return current;
}

} // namespace

void setXact3CallObserver(Xact3CallObserver replacement) {
    observer() = std::move(replacement);
}

namespace xact3 {

void reportCall(std::string_view call) {
    if (observer())
        observer()(call);
}

} // namespace xact3
} // namespace platform
