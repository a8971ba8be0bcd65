// One table names the panels for the focus order, the footer, the settings
// file and the remote "focus" command.
#include <gtest/gtest.h>

#include "ui/view_state.h"

namespace {

TEST(PanelTable, FocusOrderWrapsBothWays) {
    struct Case {
        Focus from;
        int steps;
        Focus to;
    } cases[] = {
        {kFocusCpu, 1, kFocusDisk},  {kFocusDisk, 1, kFocusNet},  {kFocusNet, 1, kFocusProc},
        {kFocusProc, 1, kFocusCpu},  {kFocusCpu, -1, kFocusProc}, {kFocusDisk, -1, kFocusCpu},
        {kFocusNet, -1, kFocusDisk}, {kFocusDisk, 4, kFocusDisk}, {kFocusDisk, -5, kFocusCpu},
        {kFocusNet, 0, kFocusNet},
    };
    for (const Case &c : cases)
        EXPECT_EQ(focusAfter(c.from, c.steps), c.to)
            << static_cast<int>(c.from) << " + " << c.steps;
}

TEST(PanelTable, NamesReadBackAndOthersAreRefused) {
    for (const PanelInfo &p : kPanels) {
        Focus f = p.focus == kFocusCpu ? kFocusNet : kFocusCpu;
        EXPECT_TRUE(focusByName(p.name, f)) << p.name;
        EXPECT_EQ(f, p.focus) << p.name;
        EXPECT_STREQ(panelInfo(p.focus).name, p.name);
    }
    EXPECT_STREQ(panelInfo(kFocusCpu).title, "CPU");
    EXPECT_STREQ(panelInfo(kFocusDisk).title, "Disk");
    EXPECT_STREQ(panelInfo(kFocusNet).title, "Net");
    EXPECT_STREQ(panelInfo(kFocusProc).title, "Proc");
    for (const char *other : {"", "CPU", "Disk", "nett", "gpu", " cpu"}) {
        Focus f = kFocusDisk;
        EXPECT_FALSE(focusByName(other, f)) << "'" << other << "'";
        EXPECT_EQ(f, kFocusDisk) << "a refused name leaves the focus";
    }
}

} // namespace
