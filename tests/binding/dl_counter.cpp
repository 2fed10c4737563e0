// The --wrap targets behind dl_counter.h. They forward to the real loader
// calls; references from the sanitizer runtimes and the C library are not
// wrapped, so only code linked into the test executable is counted.
#include "binding/dl_counter.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "tarn_elf_service.h"

// Under --wrap the linker binds the __real_ names to the loader's own functions. A plain dlopen or
// dlsym call here would go back into the wrappers below.
extern "C" void *__real_dlopen(const char *file, int mode);
extern "C" void *__real_dlsym(void *handle, const char *name);

namespace ci_test {
namespace {

// The order fixes the index of each name's counter in gResolves.
const char *const kEntryNames[4] = {TARN_ELF_LOAD_NAME, TARN_ELF_FREE_NAME,
                                    TARN_ELF_GET_SECTION_NAME, TARN_ELF_GET_SECTION_SIZE_NAME};

std::atomic<unsigned> gOpens{0};
// Guards gLastMode and gLastFile; the counters are atomics and need no lock.
std::mutex gLastMutex;
int gLastMode = -1;
char gLastFile[512];
std::atomic<unsigned> gResolves[4];

// A null name ends the loop before strcmp sees it and gives -1, as an unknown name does.
int entryIndex(const char *name) {
    for (int i = 0; name != nullptr && i < 4; ++i) {
        if (std::strcmp(name, kEntryNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

unsigned serviceOpenCalls() {
    return gOpens.load();
}

int lastServiceOpenMode() {
    std::lock_guard<std::mutex> lock(gLastMutex);
    return gLastMode;
}

std::string lastServiceOpenFile() {
    std::lock_guard<std::mutex> lock(gLastMutex);
    return gLastFile;
}

unsigned resolveCalls(const char *name) {
    const int i = entryIndex(name);
    return i < 0 ? 0 : gResolves[i].load();
}

unsigned allResolveCalls() {
    unsigned n = 0;
    for (auto &r : gResolves) {
        n += r.load();
    }
    return n;
}

// The counters are cleared one after another, so a call running on another thread may be counted
// in part. Reset while no calls are in progress.
void resetDlCounts() {
    gOpens = 0;
    {
        std::lock_guard<std::mutex> lock(gLastMutex);
        gLastMode = -1;
        gLastFile[0] = '\0';
    }
    for (auto &r : gResolves) {
        r = 0;
    }
}

void *uncountedDlsym(void *handle, const char *name) {
    return __real_dlsym(handle, name);
}

} // namespace ci_test

extern "C" void *__wrap_dlopen(const char *file, int mode) {
    // The null check must come before strstr. A substring match also accepts the service file name
    // with a directory in front.
    if (file != nullptr && (mode & RTLD_NOLOAD) == 0 &&
        std::strstr(file, TARN_ELF_SERVICE_FILE) != nullptr) {
        {
            std::lock_guard<std::mutex> lock(ci_test::gLastMutex);
            ci_test::gLastMode = mode;
            std::snprintf(ci_test::gLastFile, sizeof ci_test::gLastFile, "%s", file);
        }
        // Counted before the real call, so failed opens count too: three passes over four calls
        // with no service give 12.
        ++ci_test::gOpens;
    }
    return __real_dlopen(file, mode);
}

extern "C" void *__wrap_dlsym(void *handle, const char *name) {
    const int i = ci_test::entryIndex(name);
    if (i >= 0) {
        ++ci_test::gResolves[i];
    }
    return __real_dlsym(handle, name);
}
