// A plugin as a runtime loads them. What its constructor, its destructor and
// the cleanup that its init function registers with atexit would do is
// written in the test executable, which the plugin calls from those places,
// so that the code runs in the loader's context exactly as the plugin's own.
#include <cstdlib>

extern "C" {
void ciTestPluginLoaded(void) __attribute__((weak));
void ciTestPluginUnloading(void) __attribute__((weak));
void ciTestPluginCleanup(void) __attribute__((weak));
}

namespace {

void cleanup() {
    if (ciTestPluginCleanup != nullptr) {
        ciTestPluginCleanup();
    }
}

__attribute__((constructor)) void loaded() {
    if (ciTestPluginLoaded != nullptr) {
        ciTestPluginLoaded();
    }
}

__attribute__((destructor)) void unloading() {
    if (ciTestPluginUnloading != nullptr) {
        ciTestPluginUnloading();
    }
}

} // namespace

// Called by the runtime from ordinary code after the load. atexit here ties
// the cleanup to this plugin, so dlclose runs it.
extern "C" __attribute__((visibility("default"))) void ciPluginInit(void) {
    std::atexit(cleanup);
}

// The form that keeps the cleanup out of the loader: the runtime calls it
// from ordinary code before dlclose.
extern "C" __attribute__((visibility("default"))) void ciPluginShutdown(void) {
    cleanup();
}
