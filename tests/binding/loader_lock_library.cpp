// A library whose constructor runs code of the test executable while the
// dynamic loader holds its lock, as another runtime's constructor would.
extern "C" void ciTestLoaderRun(void);

__attribute__((constructor)) static void runWhileTheLoaderHoldsItsLock() {
    ciTestLoaderRun();
}
