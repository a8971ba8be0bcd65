// DRM sysfs source: the pure helpers with tables of texts, the shell on the
// fixture trees under tests/fixtures/drm-*.
#include <filesystem>

#include "base/strings.h"
#include "gpu/platform/linux/drm_parse.h"
#include "gpu/platform/linux/drm_source.h"
#include "gpu_test_support.h"

namespace {

// The match must cover the whole name: card0-DP-1 starts with a valid card name and xcard0 ends
// with one, yet both are refused, and so is a bare card without a number.
TEST(DrmParse, CardNames) {
    const std::pair<const char *, bool> cases[] = {
        {"card0", true},       {"card12", true},  {"card", false},   {"card0-DP-1", false},
        {"renderD128", false}, {"cardX", false},  {"xcard0", false}, {"card1-HDMI-A-1", false},
        {"version", false},    {"card 0", false},
    };
    for (const auto &[name, want] : cases) EXPECT_EQ(isDrmCardName(name), want) << name;
}

TEST(DrmParse, HexIds) {
    struct Case {
        const char *text;
        bool ok;
        uint32_t value;
    };
    // The 0x prefix is optional and may be in either case, and white space around the number is
    // ignored. At least one hex digit is required, and other text after the number refuses the
    // whole input instead of giving the part read so far.
    const Case cases[] = {
        {"0x1002\n", true, 0x1002},
        {"0x10de", true, 0x10de},
        {"8086", true, 0x8086},
        {"  0X73BF \n", true, 0x73bf},
        {"", false, 0},
        {"0x", false, 0},
        {"0xzz", false, 0},
        {"0x1002 junk", false, 0},
    };
    for (const Case &c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(parseSysfsHex(c.text, v), c.ok) << c.text;
        // The value is compared only after a successful parse, so the test does not pin down what
        // a refused text leaves in the output.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(DrmParse, Integers) {
    struct Case {
        const char *text;
        bool ok;
        int64_t value;
    };
    // 17163091968 does not fit in 32 bits, so it guards the 64-bit range that memory sizes in
    // bytes need. A lone newline counts as empty, and a unit after the number refuses the text.
    const Case cases[] = {
        {"64500\n", true, 64500}, {"-5000\n", true, -5000}, {"17163091968\n", true, 17163091968},
        {"", false, 0},           {"\n", false, 0},         {"12 MHz", false, 0},
        {"abc", false, 0},
    };
    for (const Case &c : cases) {
        int64_t v = 0;
        EXPECT_EQ(parseI64(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(DrmParse, DriverFromUevent) {
    // The key has to begin its line, which is why XDRIVER does not match, but it may stand on any
    // line, and the last line needs no newline. Without the key the result is an empty string.
    EXPECT_EQ(ueventDriver("DRIVER=amdgpu\nPCI_CLASS=30000\n"), "amdgpu");
    EXPECT_EQ(ueventDriver("MAJOR=226\nDRIVER=i915"), "i915");
    EXPECT_EQ(ueventDriver("MAJOR=226\nMINOR=0\n"), "");
    EXPECT_EQ(ueventDriver("XDRIVER=nope\n"), "");
}

TEST(DrmParse, SoftwareDrivers) {
    for (const char *d : {"simpledrm", "efidrm", "vkms", "bochs", "bochs-drm", "virtio_gpu"})
        EXPECT_TRUE(isSoftwareDriver(d)) << d;
    // An empty name counts as not software, so this helper alone does not rule out a card whose
    // driver is unknown.
    for (const char *d : {"amdgpu", "i915", "xe", "nouveau", "radeon", ""})
        EXPECT_FALSE(isSoftwareDriver(d)) << d;
}

TEST(DrmParse, StarredDpmLevel) {
    // The number comes from the line carrying the star, whatever its label, so "S: 19Mhz *" gives
    // 19. With no starred line, or a star without a frequency as in "1: *", the result is 0 and
    // not the level's index.
    const std::pair<const char *, int32_t> cases[] = {
        {"0: 500Mhz\n1: 2105Mhz *\n2: 2250Mhz\n", 2105},
        {"0: 96Mhz *\n1: 456Mhz\n", 96},
        {"0: 500Mhz\n1: 800Mhz\n", 0},
        {"", 0},
        {"S: 19Mhz *\n", 19},
        {"1: *\n", 0},
    };
    for (const auto &[text, want] : cases) EXPECT_EQ(parseDpmCurrent(text), want) << text;
}

TEST(DrmParse, PwmPercent) {
    // The 0 to 255 range is scaled to percent, rounded to the nearest whole number and clamped at
    // both ends: 200 * 100 / 255 is 78.4 and gives 78, while 2 gives 0.78 and becomes 1.
    const std::pair<int64_t, int32_t> cases[] = {
        {0, 0}, {-3, 0}, {255, 100}, {300, 100}, {128, 50}, {200, 78}, {1, 0}, {2, 1},
    };
    for (const auto &[pwm, want] : cases) EXPECT_EQ(pwmPercent(pwm), want) << pwm;
}

TEST(GpuVendor, VendorNames) {
    // Two vendor ids lead to the AMD name. An id that is not in the table, even one next to a
    // known id such as 0x10DF, falls back to the plain "GPU".
    const std::pair<unsigned, const char *> cases[] = {
        {0x1002, "AMD GPU"}, {0x1022, "AMD GPU"}, {0x8086, "Intel GPU"}, {0x10DE, "NVIDIA GPU"},
        {0x1414, "GPU"},     {0, "GPU"},          {0x10DF, "GPU"},
    };
    for (const auto &[id, want] : cases) EXPECT_EQ(dxgiVendorName(id), want) << std::hex << id;
}

class DrmTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        useStandInTool();
    }
    // The root is set before init() because init() picks the source. The library path does not
    // exist, so NVML cannot load and the choice falls to the DRM tree. A false result also covers
    // the case where only the nvidia-smi tool is left.
    bool initOn(const std::string &root) {
        monitor.sources().adapterRoot = root;
        return monitor.init({"/nonexistent/libnvidia-ml.so.1"});
    }
};

TEST_F(DrmTest, SourceChoicePerTree) {
    struct Case {
        const char *tree;
        bool chosen;
        const char *status;
        size_t cards;
        size_t gpus;
    };
    const Case cases[] = {
        {"drm-amdgpu", true, "DRM sysfs", 2, 2},
        {"drm-intel", true, "DRM sysfs", 2, 2},
        // A framebuffer-only driver selects the source but publishes nothing.
        {"drm-simpledrm", true, "DRM sysfs", 1, 0},
        {"drm-none", false, "nvidia-smi (NVML unavailable)", 0, 0},
        {"does-not-exist", false, "nvidia-smi (NVML unavailable)", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tree);
        // Each row gets a new monitor, so a source chosen for one tree cannot carry over to the
        // next.
        GpuMonitor m(monitor.sources());
        m.sources().adapterRoot = fixture(c.tree);
        EXPECT_EQ(m.init({"/nonexistent/libnvidia-ml.so.1"}), c.chosen);
        EXPECT_EQ(m.status(), c.status);
        EXPECT_EQ(m.usingDrm(), c.chosen);
        EXPECT_EQ(m.cards().size(), c.cards);
        // The cards are known as soon as init() returns, but readings are checked only after
        // update(). For the trees that are not chosen, the gpus column is not checked.
        if (c.chosen) {
            m.update();
            EXPECT_EQ(m.gpus().size(), c.gpus);
        }
    }
}

TEST_F(DrmTest, WithoutNvmlCardsOrToolNoSourceIsFound) {
    struct Case {
        const char *what;
        std::vector<std::string> commands;
        const char *status;
    };
    // init() returns false in all four rows, so only the status tells a usable tool from none. One
    // command whose program can be found is enough, even when an earlier one is missing. "sh -c
    // true" prints nothing and still counts, so the status does not depend on the tool having
    // listed a GPU.
    const Case cases[] = {
        {"the tool on PATH", {kToolThatFindsNoGpu}, "nvidia-smi (NVML unavailable)"},
        {"the tool at a path", {"/bin/sh -c true"}, "nvidia-smi (NVML unavailable)"},
        {"the second command's tool",
         {"/nonexistent/nvidia-smi -q", "sh -c true"},
         "nvidia-smi (NVML unavailable)"},
        {"no tool at all",
         {"/nonexistent/nvidia-smi -q", "no-such-tool-anywhere -q"},
         "no GPU source was found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GpuMonitor m(monitor.sources());
        m.sources().smiCommands = c.commands;
        m.sources().adapterRoot = fixture("drm-none");
        EXPECT_FALSE(m.init({"/nonexistent/libnvidia-ml.so.1"}));
        EXPECT_EQ(m.status(), c.status);
        // Updating after init() has returned false must work and leave an empty list.
        m.update();
        EXPECT_TRUE(m.gpus().empty());
    }
    // A DRM card is a source even without the tool.
    monitor.sources().smiCommands = {"/nonexistent/nvidia-smi"};
    EXPECT_TRUE(initOn(fixture("drm-amdgpu")));
    EXPECT_EQ(monitor.status(), "DRM sysfs");
}

TEST_F(DrmTest, AmdgpuCardWithEveryFile) {
    ASSERT_TRUE(initOn(fixture("drm-amdgpu")));
    // The first card has a product name, while the second is named from its vendor and its device
    // id.
    EXPECT_EQ(monitor.cards(),
              (std::vector<std::string>{"AMD Radeon RX 6800 XT", "AMD GPU 0x7340"}));
    monitor.update();
    ASSERT_EQ(monitor.gpus().size(), 2u);
    expectGpu(monitor.gpus()[0], {.name = "AMD Radeon RX 6800 XT",
                                  .util = 37,
                                  .memUtil = 12,
                                  .memUsed = 2147483648ULL,
                                  .memTotal = 17163091968ULL,
                                  .tempC = 64,
                                  .powerMw = 212000,
                                  .fanPct = 50, // fan1_input / fan1_max wins over pwm1
                                  .hasFan = true,
                                  .hasTemp = true,
                                  .hasPower = true,
                                  .smClockMHz = 2105,
                                  .memClockMHz = 1000,
                                  .valid = true});
}

TEST_F(DrmTest, AsleepCardReportsOnlyNameAndMemorySize) {
    ASSERT_TRUE(initOn(fixture("drm-amdgpu")));
    monitor.update();
    ASSERT_EQ(monitor.gpus().size(), 2u);
    const GpuInfo &g = monitor.gpus()[1];
    EXPECT_EQ(g.name, "AMD GPU 0x7340");
    // A sleeping card stays valid and listed, so its zero readings do not mean that the card has
    // failed or gone.
    EXPECT_TRUE(g.valid);
    EXPECT_EQ(g.memTotal, 4278190080ULL);
    // The fixture holds busy, used-memory and hwmon files: none of them is read.
    EXPECT_EQ(g.util, 0);
    EXPECT_EQ(g.memUsed, 0u);
    // The three flags are what tell "not measured" from a real reading of zero.
    EXPECT_FALSE(g.hasTemp);
    EXPECT_FALSE(g.hasPower);
    EXPECT_FALSE(g.hasFan);
}

TEST_F(DrmTest, IntelCardsShowWhatTheirDriverExposes) {
    ASSERT_TRUE(initOn(fixture("drm-intel")));
    monitor.update();
    ASSERT_EQ(monitor.gpus().size(), 2u);
    const GpuInfo &i915 = monitor.gpus()[0];
    EXPECT_EQ(i915.name, "Intel GPU 0x9a49");
    EXPECT_EQ(i915.smClockMHz, 1300); // gt_cur_freq_mhz when gt_act_freq_mhz is absent
    // A total of 0 stands for a size that was not found, and the card is published all the same.
    EXPECT_EQ(i915.memTotal, 0u);
    EXPECT_FALSE(i915.hasTemp);
    EXPECT_FALSE(i915.hasPower);
    EXPECT_FALSE(i915.hasFan);

    const GpuInfo &xe = monitor.gpus()[1];
    EXPECT_EQ(xe.name, "Intel GPU 0x56a0");
    EXPECT_EQ(xe.smClockMHz, 2050);
    EXPECT_TRUE(xe.hasPower);
    EXPECT_EQ(xe.powerMw, 35500); // power1_input when there is no power1_average
    EXPECT_TRUE(xe.hasFan);
    EXPECT_EQ(xe.fanPct, 50);
}

TEST_F(DrmTest, CardThatDisappearsLeavesTheListAtTheNextUpdate) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folders.
    fs::path root = fs::temp_directory_path() / ("tarn-drm-" + std::to_string(getpid()));
    fs::remove_all(root);
    // The test deletes a card, so it works on a copy and leaves the shared fixture whole. The
    // target is cleared first because this copy reports an error when a file already exists.
    fs::copy(fixture("drm-amdgpu"), root, fs::copy_options::recursive);
    ASSERT_TRUE(initOn(root.string()));
    monitor.update();
    EXPECT_EQ(monitor.gpus().size(), 2u);
    // There is no second init(): update() alone has to notice the loss. The surviving card then
    // moves from index 1 to index 0, so an index does not identify a card across updates.
    fs::remove_all(root / "card0");
    monitor.update();
    ASSERT_EQ(monitor.gpus().size(), 1u);
    EXPECT_EQ(monitor.gpus()[0].name, "AMD GPU 0x7340");
    fs::remove_all(root);
}

TEST_F(DrmTest, PlatformBusCardsWithoutVendorFile) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("tarn-drm-soc-" + std::to_string(getpid()));
    fs::remove_all(root);
    // ASSERT_NE returns from this lambda only, so a file that cannot be opened is recorded as a
    // failure while the test body carries on.
    auto write = [](const fs::path &p, const char *text) {
        fs::create_directories(p.parent_path());
        FILE *f = std::fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    // A system-on-chip GPU, a framebuffer driver and a card nothing is known of.
    write(root / "card0/device/uevent", "DRIVER=panfrost\nOF_NAME=gpu\n");
    // The file holds thousandths of a degree, so 51000 is expected as 51 below.
    write(root / "card0/device/hwmon/hwmon0/temp1_input", "51000\n");
    write(root / "card1/device/uevent", "DRIVER=simpledrm\n");
    fs::create_directories(root / "card2/device");
    ASSERT_TRUE(initOn(root.string()));
    // All three folders count as cards, but only one is published: card1 has a framebuffer driver,
    // and card2 has neither a driver nor a vendor to name it by.
    EXPECT_EQ(monitor.cards().size(), 3u);
    monitor.update();
    ASSERT_EQ(monitor.gpus().size(), 1u);
    const GpuInfo &g = monitor.gpus()[0];
    // Without a vendor id the name is built from the driver in uevent.
    EXPECT_EQ(g.name, "GPU panfrost");
    EXPECT_TRUE(g.valid);
    EXPECT_TRUE(g.hasTemp);
    EXPECT_EQ(g.tempC, 51);
    fs::remove_all(root);
}

TEST_F(DrmTest, CardsComeInNumberOrder) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("tarn-drm-order-" + std::to_string(getpid()));
    fs::remove_all(root);
    // The folders are made out of order, and the numbers are chosen so that sorting as text would
    // fail: it would put card10 before card2.
    for (const char *card : {"card10", "card2", "card1"}) {
        fs::create_directories(root / card / "device");
        FILE *f = std::fopen((root / card / "device" / "vendor").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("0x1002\n", f);
        std::fclose(f);
        // Each card's product name is its own folder name, so the scanned names show directly
        // which folder came at which place.
        f = std::fopen((root / card / "device" / "product_name").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(card, f);
        std::fclose(f);
    }
    std::vector<std::string> names;
    for (const DrmCard &c : scanDrmCards(root.string())) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"card1", "card2", "card10"}));
    fs::remove_all(root);
}

} // namespace
