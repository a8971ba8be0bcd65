// NVML source against the fake libraries built by this suite.
#include <dlfcn.h>

#include "gpu/gpu_monitor.h"
#include "gpu/nvml_api.h"
#include "gpu/platform/linux/drm_source.h"
#include "gpu_test_support.h"

namespace {

// Drives the script of the fake library that the monitor has loaded.
class FakeNvml {
public:
    // RTLD_NOLOAD opens nothing new: it yields a handle only if the library is already loaded, and
    // the test then drives the same instance as the monitor. Construct this after init. The handle
    // also holds a reference, so the library stays loaded while the object lives.
    explicit FakeNvml(const char *path) : handle(dlopen(path, RTLD_NOW | RTLD_NOLOAD)) {}
    ~FakeNvml() {
        if (handle) dlclose(handle);
    }
    bool loaded() const { return handle != nullptr; }
    void set(const char *key, int value) {
        auto fn = reinterpret_cast<void (*)(const char *, int)>(dlsym(handle, "fakeNvmlSet"));
        ASSERT_NE(fn, nullptr);
        fn(key, value);
    }
    // ASSERT needs a function returning void, so a counter that cannot be found is reported as -1,
    // which no count equals.
    int calls(const char *which) {
        auto fn = reinterpret_cast<int (*)(const char *)>(dlsym(handle, "fakeNvmlCalls"));
        return fn ? fn(which) : -1;
    }

private:
    void *handle;
};

// The probe gives its reference back at once; kept, it would itself hold the library in memory and
// spoil later checks.
bool isLoaded(const char *path) {
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

class NvmlTest : public GpuTest {
protected:
    // Both are set before a test calls init, so that neither the cards nor the tools of this
    // machine decide which source is picked.
    void SetUp() override {
        GpuTest::SetUp();
        monitor.sources().adapterRoot = fixture("drm-none");
        useStandInTool();
    }
};

TEST_F(NvmlTest, PublishesAnsweringDeviceAndDropsOneWhoseMemoryQueryFails) {
    LogCapture log;
    ASSERT_TRUE(monitor.init({FAKE_NVML_LIB}));
    EXPECT_EQ(monitor.status(), "NVML");
    EXPECT_TRUE(monitor.usingNvml());
    FakeNvml fake(FAKE_NVML_LIB);
    ASSERT_TRUE(fake.loaded());
    fake.set("reset", 0);

    monitor.update();
    // Device 0 fails its memory query and is dropped; device 1 fails only its fan query.
    ASSERT_EQ(monitor.gpus().size(), 1u);
    // The 12 is the library's own figure, not a ratio: 2 GiB + 1 byte of 8 GiB would give 25. The
    // odd byte shows that memory passes through unrounded.
    expectGpu(monitor.gpus()[0], {.name = "Fake GPU B",
                                  .util = 37,
                                  .memUtil = 12,
                                  .memUsed = (2ULL << 30) + 1,
                                  .memTotal = 8ULL << 30,
                                  .tempC = 64,
                                  .powerMw = 151250,
                                  .fanPct = 0,
                                  .hasFan = false,
                                  .hasTemp = true,
                                  .hasPower = true,
                                  .smClockMHz = 1756,
                                  .memClockMHz = 7002,
                                  .valid = true});
    EXPECT_EQ(log.text(), "");
}

// Rows of the table build on one another, as no reset comes between them. A fail key takes the
// index of the device that is to fail, or -1 for none: memFail -1 brings device 0 back, and
// handleFail 1 later takes device 1 away.
TEST_F(NvmlTest, ScriptChangesShowAtTheNextUpdate) {
    ASSERT_TRUE(monitor.init({FAKE_NVML_LIB}));
    FakeNvml fake(FAKE_NVML_LIB);
    fake.set("reset", 0);

    struct Case {
        const char *what;
        const char *key;
        int value;
        size_t count;
    };
    const Case cases[] = {
        {"every query answers", "memFail", -1, 2},
        {"fan of device 0 answers", "fanFail", 1, 2},
        {"device 1 stops handing out its handle", "handleFail", 1, 1},
        {"no devices", "count", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake.set(c.key, c.value);
        monitor.update();
        ASSERT_EQ(monitor.gpus().size(), c.count);
    }

    // Clears the handleFail and count settings left by the loop.
    fake.set("reset", 0);
    fake.set("memFail", -1);
    fake.set("fanFail", -1);
    fake.set("tempFail", 0);
    monitor.update();
    ASSERT_EQ(monitor.gpus().size(), 2u);
    EXPECT_EQ(monitor.gpus()[0].name, "Fake GPU A");
    EXPECT_FALSE(monitor.gpus()[0].hasTemp);
    // A failed reading leaves 0, so hasTemp is what tells it from a true zero.
    EXPECT_EQ(monitor.gpus()[0].tempC, 0);
    EXPECT_TRUE(monitor.gpus()[0].hasFan);
    EXPECT_EQ(monitor.gpus()[0].fanPct, 40);
    EXPECT_TRUE(monitor.gpus()[1].hasTemp);
}

TEST_F(NvmlTest, NameThatFillsTheWholeBufferIsCutNotOverrun) {
    ASSERT_TRUE(monitor.init({FAKE_NVML_LIB}));
    FakeNvml fake(FAKE_NVML_LIB);
    fake.set("reset", 0);
    fake.set("fillName", 1);
    monitor.update();
    ASSERT_EQ(monitor.gpus().size(), 1u);
    EXPECT_EQ(monitor.gpus()[0].name, std::string(255, 'X'));
}

TEST_F(NvmlTest, LibraryMissingOneEntryPointIsRejected) {
    LogCapture log;
    EXPECT_FALSE(monitor.init({FAKE_NVML_NOCLOCK_LIB}));
    EXPECT_EQ(monitor.status(), "nvidia-smi (NVML unavailable)");
    EXPECT_FALSE(monitor.usingNvml());
    EXPECT_FALSE(isLoaded(FAKE_NVML_NOCLOCK_LIB));
    EXPECT_NE(log.text().find("gpu: NVML symbols incomplete (" FAKE_NVML_NOCLOCK_LIB ")\n"),
              std::string::npos)
        << log.text();
    // Rejection is all or nothing: no entry point may stay set, since it would point into a
    // library that is no longer loaded.
    EXPECT_EQ(monitor.nvmlApi().init, nullptr);
}

// The entry points resolve here, but the library's own init call reports failure. The library must
// be closed on this path as well, and the log text tells the two causes apart.
TEST_F(NvmlTest, FailingInitFallsThroughAndUnloads) {
    LogCapture log;
    EXPECT_FALSE(monitor.init({FAKE_NVML_INITFAIL_LIB}));
    EXPECT_EQ(monitor.status(), "nvidia-smi (NVML unavailable)");
    EXPECT_FALSE(isLoaded(FAKE_NVML_INITFAIL_LIB));
    EXPECT_NE(log.text().find("gpu: NVML init failed (" FAKE_NVML_INITFAIL_LIB ")\n"),
              std::string::npos)
        << log.text();
}

TEST_F(NvmlTest, LoadFailureIsLoggedAndTheNextNameIsTried) {
    LogCapture log;
    const std::string missing = "/nonexistent/libnvidia-ml.so.1";
    ASSERT_TRUE(monitor.init({missing, FAKE_NVML_LIB}));
    EXPECT_EQ(monitor.status(), "NVML");
    const std::string text = log.text();
    // The loader's own reason follows "err=".
    EXPECT_NE(text.find("gpu: NVML load failed (" + missing + ") err=" + missing + ": "),
              std::string::npos)
        << text;
    // Every log line carries the local-time prefix.
    EXPECT_EQ(text.front(), '[');
}

// Both names must appear in the log, which shows that the first failure does not end the search.
TEST_F(NvmlTest, NoLibraryAtAllFallsBackToNvidiaSmi) {
    LogCapture log;
    EXPECT_FALSE(monitor.init({"/nonexistent/a.so", "/nonexistent/b.so"}));
    EXPECT_EQ(monitor.status(), "nvidia-smi (NVML unavailable)");
    EXPECT_FALSE(monitor.usingDrm());
    const std::string text = log.text();
    EXPECT_NE(text.find("load failed (/nonexistent/a.so)"), std::string::npos);
    EXPECT_NE(text.find("load failed (/nonexistent/b.so)"), std::string::npos);
}

TEST_F(NvmlTest, ShutdownUnloadsOnceAndIsHarmlessTwice) {
    ASSERT_TRUE(monitor.init({FAKE_NVML_LIB}));
    int shutdownsBefore = 0;
    {
        // This scope ends the fake's own reference, so that the last check can see the library go.
        FakeNvml fake(FAKE_NVML_LIB);
        fake.set("reset", 0);
        // The count is compared with its value at this moment, so the test does not rely on reset
        // clearing it.
        shutdownsBefore = fake.calls("shutdown");
        monitor.update();
        ASSERT_EQ(monitor.gpus().size(), 1u);
    }
    // Hold our own reference so the call counter survives the monitor's dlclose.
    void *keep = dlopen(FAKE_NVML_LIB, RTLD_NOW);
    ASSERT_NE(keep, nullptr);
    auto calls = reinterpret_cast<int (*)(const char *)>(dlsym(keep, "fakeNvmlCalls"));
    monitor.shutdown();
    // The second call must not reach the library again: the count rises by one for both calls
    // together.
    monitor.shutdown();
    EXPECT_EQ(calls("shutdown"), shutdownsBefore + 1);
    // The calls pointer leads into the library and must not be used past this line. With the
    // test's reference gone, the library unloads only if the monitor gave up its own.
    dlclose(keep);
    EXPECT_FALSE(isLoaded(FAKE_NVML_LIB));

    // The entry points went with the library: an update publishes nothing.
    monitor.update();
    EXPECT_TRUE(monitor.gpus().empty());
    EXPECT_EQ(monitor.nvmlApi().getName, nullptr);
}

TEST_F(NvmlTest, ForcedFallbackDoesNotTouchTheLibrary) {
    monitor.sources().forceFallback = true;
    EXPECT_FALSE(monitor.init({FAKE_NVML_LIB}));
    EXPECT_EQ(monitor.status(), "nvidia-smi (TARN_FORCE_FALLBACK set)");
    EXPECT_FALSE(monitor.usingNvml());
    EXPECT_FALSE(monitor.usingDrm());
    EXPECT_FALSE(isLoaded(FAKE_NVML_LIB));
}

TEST_F(NvmlTest, ForcedFallbackWinsOverDrmCards) {
    monitor.sources().adapterRoot = fixture("drm-amdgpu");
    monitor.sources().forceFallback = true;
    EXPECT_FALSE(monitor.init({"/nonexistent/a.so"}));
    EXPECT_EQ(monitor.status(), "nvidia-smi (TARN_FORCE_FALLBACK set)");
    EXPECT_TRUE(monitor.cards().empty());
}

// Each monitor resolves the library into its own entry points, and forgets
// them when it unloads it.
TEST_F(NvmlTest, EntryPointsBelongToTheMonitor) {
    ASSERT_TRUE(monitor.init({FAKE_NVML_LIB}));
    ASSERT_NE(monitor.nvmlApi().getCount, nullptr);
    // Takes the same sources but is never initialised, so its entry points stay null while the
    // first monitor's are resolved; a table shared between monitors would fail here.
    GpuMonitor other(monitor.sources());
    EXPECT_EQ(other.nvmlApi().init, nullptr);
    monitor.shutdown();
    EXPECT_EQ(monitor.nvmlApi().init, nullptr);
}

} // namespace
