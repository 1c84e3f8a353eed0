// The resource tables as data: the menu holds every command once, dialogs are
// complete, consistent and laid out without overlaps, images are valid XPM.
#include "platform/resource.h"
#include "resources/ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// Looks up menus, accelerators, dialogs and images by id or name and compares them with
// expectation tables written out beside the tests. Menu tests flatten the tree with walk and tell
// separators, submenus and commands apart by a zero id and by whether an item has children. Dialog
// tests mostly loop over the ids in titles() and examine control rectangles, kinds and styles;
// they dereference the lookups directly, so they depend on those dialogs existing, which
// TemplatesExistWithTheirTitles checks. Image tests parse the XPM text and the head of a rendered
// PNG.
std::string visible(const char *text)
{
    std::string s(text);
    s.erase(std::remove(s.begin(), s.end(), '~'), s.end());
    return s;
}

// Goes depth first, adding an item before its children, so the result follows menu order. The menu
// passed in is not added itself, and out receives pointers into the tree rather than copies.
void walk(const MenuItemRes &menu, std::vector<const MenuItemRes *> &out)
{
    for (const MenuItemRes &item : menu.submenu) {
        out.push_back(&item);
        walk(item, out);
    }
}

// The root menu is not in the result; a test that needs it has to add it, as the mnemonic test
// does.
std::vector<const MenuItemRes *> allItems()
{
    std::vector<const MenuItemRes *> items;
    walk(*ResFindMenu(ID_MAIN_RESOURCES), items);
    return items;
}

// Returns the first match in menu order, or null. Separators share id 0, so only a nonzero id
// names one particular item.
const MenuItemRes *findItem(USHORT id)
{
    for (const MenuItemRes *item : allItems())
        if (item->id == id)
            return item;
    return nullptr;
}

// The ids from first to last, in order.
std::vector<USHORT> idRange(USHORT first, USHORT last)
{
    std::vector<USHORT> ids;
    // Both ends are included: 5 to 7 gives 5, 6, 7. The counter is a USHORT, so last must stay
    // below 65535 for the loop to end.
    for (USHORT id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

TEST(ResourceMenu, EveryCommandOnceWithItsText)
{
    // Keyed by id because texts repeat: "Kermit" appears under both Send and Receive. A text
    // includes its tab and shortcut, but not the '~' marker, which visible() strips before the
    // comparison.
    std::map<USHORT, std::string> want{
        {IDM_EXIT, "Exit...\tALT-X"}, {IDM_LOAD_KEYMAP, "Load Keyboard Map"},
        {IDM_SAVE_KEYMAP, "Save Keyboard Map"}, {IDM_COPY_ALL, "Copy ALL"}, {IDM_PASTE, "Paste\tShift+Ins"}, {IDM_DIAL, "Dial"},
        {IDM_CLEAR, "Clear"}, {IDM_TEST, "Test"}, {IDM_COLOR, "Color"}, {IDM_RESET, "RESET"},
        {IDM_DUMB_TTY, "DUMB TTY"}, {IDM_ANSI, "ANSI"}, {IDM_VT100, "VT-100"},
        {IDM_TEK4010, "TEK 4010"}, {IDM_VT102, "VT-102"},
        {IDM_SEND_ASCII, "ASCII Text"}, {IDM_RECV_ASCII, "ASCII Text"},
        {IDM_SEND_XMODEM, "X-Modem"}, {IDM_SEND_XMODEM1K, "X-Modem-1K"},
        {IDM_SEND_YMODEM, "Y-Modem"}, {IDM_SEND_YMODEMG, "Y-Modem-g"},
        {IDM_SEND_SEALINK, "SEALink"}, {IDM_SEND_KERMIT, "Kermit"},
        {IDM_SEND_QUICKB, "CIS QuickB"}, {IDM_SEND_ZMODEM, "Z-Modem"},
        {IDM_RECV_XMODEM, "X-Modem"}, {IDM_RECV_XMODEM1K, "X-Modem-1K"},
        {IDM_RECV_YMODEM, "Y-Modem"}, {IDM_RECV_YMODEMG, "Y-Modem-g"},
        {IDM_RECV_SEALINK, "SEALink"}, {IDM_RECV_KERMIT, "Kermit"},
        {IDM_RECV_QUICKB, "CIS QuickB"}, {IDM_RECV_ZMODEM, "Z-Modem"},
        {IDM_BOLD, "Bold"}, {IDM_ITALIC, "Italic"}, {IDM_CURSOR, "Cursor"}, {IDM_PORT, "Port"},
        {IDM_MODEM, "Modem"}, {IDM_KEYBOARD, "Keyboard"}, {IDM_OPTIMIZE_LF, "Optimize LF"},
        {IDM_LOCAL_ECHO, "Local Echo"}, {IDM_TEK_AUTOSENSE, "Tek Auto Sense"},
        {IDM_PRINT_AUTOSENSE, "Print Auto Sense"}, {IDM_PACING, "ASCII Send Pacing"}, {IDM_PREFERENCES, "Preferences..."},
        {IDM_FNPAD, "FnPad"}, {IDM_PRTSCR, "PrtScr"}, {IDM_PRODUCT_INFO, "Product information..."},
    };
    const std::vector<std::string> faces{"Courier", "Monospaced", "VIO", "8x6", "10x6", "12x8",
                                         "14x6", "14x8", "18x8", "18x10", "24x11"};
    const std::vector<std::string> sizes{"8", "10", "12", "14", "18", "24"};
    const std::vector<USHORT> faceIds = idRange(IDM_FACE_FIRST, IDM_FACE_LAST);
    const std::vector<USHORT> sizeIds = idRange(IDM_SIZE_FIRST, IDM_SIZE_LAST);
    // Names are paired with ids by position, so the lists must match the id ranges in length.
    // Adding a face means extending both the range and this list.
    ASSERT_EQ(faceIds.size(), faces.size());
    ASSERT_EQ(sizeIds.size(), sizes.size());
    for (size_t i = 0; i < faces.size(); ++i)
        want[faceIds[i]] = faces[i];
    for (size_t i = 0; i < sizes.size(); ++i)
        want[sizeIds[i]] = sizes[i];
    std::map<USHORT, int> seen;
    for (const MenuItemRes *item : allItems()) {
        // Separators have id 0 and submenu headings have children; what remains are the commands a
        // user can choose.
        if (item->id == 0 || !item->submenu.empty())
            continue;
        ASSERT_NE(item->text, nullptr) << item->id;
        // Counting rather than collecting makes a command placed twice show up as 2.
        ++seen[item->id];
        auto it = want.find(item->id);
        ASSERT_NE(it, want.end()) << "unexpected command " << item->id;
        EXPECT_EQ(visible(item->text), it->second) << item->id;
    }
    for (const auto &[id, text] : want) {
        // Indexing creates a zero entry for an id not met in the walk, so a missing command fails
        // here as 0 against 1.
        EXPECT_EQ(seen[id], 1) << id << " " << text;
    }
}

TEST(ResourceMenu, IdsUniqueAndSeparatorsBare)
{
    std::set<USHORT> ids;
    for (const MenuItemRes *item : allItems()) {
        // Separators may repeat id 0, so they are checked for having neither text nor children and
        // kept out of the uniqueness set.
        if (item->id == 0) {
            EXPECT_EQ(item->text, nullptr);
            EXPECT_TRUE(item->submenu.empty());
            continue;
        }
        ASSERT_NE(item->text, nullptr) << item->id;
        // Submenu headings take part too, so a heading and a command cannot share an id. insert
        // reports false when the id was already there.
        EXPECT_TRUE(ids.insert(item->id).second) << "duplicate id " << item->id;
    }
    EXPECT_EQ(ResFindMenu(ID_MAIN_RESOURCES + 1), nullptr);
}

// The menu state code disables Font, Send and Receive as a whole.
TEST(ResourceMenu, StateTargetsAreSubmenusOverTheirItems)
{
    struct Case { USHORT submenu; std::set<USHORT> commands; };
    // Faces and sizes come from their id ranges, so a longer range is expected under Font without
    // a change here.
    std::set<USHORT> font{IDM_BOLD, IDM_ITALIC};
    for (USHORT id : idRange(IDM_FACE_FIRST, IDM_FACE_LAST))
        font.insert(id);
    for (USHORT id : idRange(IDM_SIZE_FIRST, IDM_SIZE_LAST))
        font.insert(id);
    const Case cases[] = {
        {IDM_FONT, font},
        {IDM_SEND, {IDM_SEND_ASCII, IDM_SEND_XMODEM, IDM_SEND_XMODEM1K, IDM_SEND_SEALINK,
                    IDM_SEND_KERMIT, IDM_SEND_QUICKB, IDM_SEND_ZMODEM, IDM_SEND_YMODEM,
                    IDM_SEND_YMODEMG}},
        {IDM_RECEIVE, {IDM_RECV_ASCII, IDM_RECV_XMODEM, IDM_RECV_XMODEM1K, IDM_RECV_SEALINK,
                       IDM_RECV_KERMIT, IDM_RECV_QUICKB, IDM_RECV_ZMODEM, IDM_RECV_YMODEM,
                       IDM_RECV_YMODEMG}},
    };
    for (const Case &c : cases) {
        const MenuItemRes *sub = findItem(c.submenu);
        ASSERT_NE(sub, nullptr) << c.submenu;
        std::vector<const MenuItemRes *> inside;
        // Walks the whole subtree, so commands in nested submenus count as belonging to the
        // heading above them.
        walk(*sub, inside);
        std::set<USHORT> commands;
        for (const MenuItemRes *item : inside)
            if (item->id != 0 && item->submenu.empty())
                commands.insert(item->id);
        // Comparing sets catches a missing command as well as a stray one, while order is left to
        // the next test.
        EXPECT_EQ(commands, c.commands) << c.submenu;
    }
}

TEST(ResourceMenu, ProtocolsInTheSameOrderOnBothSides)
{
    const std::vector<std::string> order{"ASCII Text", "X-Modem", "X-Modem-1K", "Y-Modem",
                                         "Y-Modem-g", "SEALink", "Kermit", "CIS QuickB",
                                         "Z-Modem"};
    for (USHORT id : {IDM_SEND, IDM_RECEIVE}) {
        std::vector<std::string> texts;
        // Only direct children are read, and visible() needs a text, so these two submenus can
        // hold no separators. Equal lists mean the same protocols in the same order.
        for (const MenuItemRes &item : findItem(id)->submenu)
            texts.push_back(visible(item.text));
        EXPECT_EQ(texts, order) << id;
    }
}

TEST(ResourceMenu, MnemonicsUniqueWithinEachMenu)
{
    // Starts with the root, which allItems() leaves out, so the mnemonics of the menu bar are
    // checked as well.
    std::vector<const MenuItemRes *> menus{ResFindMenu(ID_MAIN_RESOURCES)};
    for (const MenuItemRes *item : allItems())
        if (!item->submenu.empty())
            menus.push_back(item);
    for (const MenuItemRes *menu : menus) {
        std::set<char> keys;
        for (const MenuItemRes &item : menu->submenu) {
            if (!item.text)
                continue;
            // The character after '~' is the mnemonic. Items without a marker are passed over, so
            // having a mnemonic is not required.
            const char *tilde = std::strchr(item.text, '~');
            if (!tilde)
                continue;
            EXPECT_EQ(std::strchr(tilde + 1, '~'), nullptr) << item.text;
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(tilde[1]))) << item.text;
            // Keys are compared in lower case, so "~Send" and "~save" in one menu would clash on
            // 's'. The set is new for each menu, so different menus may reuse a letter.
            EXPECT_TRUE(keys.insert(char(std::tolower(tilde[1]))).second)
                << "mnemonic of " << visible(item.text) << " taken in menu " << menu->id;
        }
    }
}

TEST(ResourceAccelerators, KeysGiveTheirCommands)
{
    const std::vector<AccelRes> *table = ResFindAccel(ID_MAIN_RESOURCES);
    ASSERT_NE(table, nullptr);
    struct Key { USHORT fs, key, cmd; };
    const Key want[] = {
        {AF_VIRTUALKEY, VK_F1, IDM_MACRO_F1},
        {AF_VIRTUALKEY, VK_F10, IDM_MACRO_F10},
        {AF_VIRTUALKEY | AF_SHIFT, VK_F1, IDM_MACRO_SHIFT_F1},
        {AF_VIRTUALKEY | AF_SHIFT, VK_F10, IDM_MACRO_SHIFT_F10},
        {AF_CHAR | AF_ALT, 'x', IDM_EXIT},
    };
    // With equal sizes and each of the distinct keys below found exactly once, the table has no
    // room for an unlisted accelerator.
    ASSERT_EQ(table->size(), std::size(want));
    for (const Key &k : want) {
        // Matches on flags and key but not on the command, so one key bound to two commands counts
        // as 2. The count of 1 also guarantees that the find_if below has an element to return.
        auto hit = std::count_if(table->begin(), table->end(), [&](const AccelRes &a) {
            return a.fs == k.fs && a.key == k.key;
        });
        ASSERT_EQ(hit, 1) << k.cmd;
        auto it = std::find_if(table->begin(), table->end(), [&](const AccelRes &a) {
            return a.fs == k.fs && a.key == k.key;
        });
        EXPECT_EQ(it->cmd, k.cmd);
    }
}

// ---- dialogs --------------------------------------------------------------

const std::map<USHORT, std::string> &titles()
{
    // Built on the first call and kept. Its keys double as the list of dialogs that the layout,
    // focus, radio and entry limit tests visit, so a dialog added here is covered by them too.
    static const std::map<USHORT, std::string> t{
        {1, "Product Information"}, {2, "Cursor Setup"}, {3, "Text Color Attribute"},
        {4, "Communications Port"}, {5, "Product Information"}, {6, "Modem Options"},
        {7, "Keyboard Macro Keys"}, {8, "Function Pad"}, {9, "Capture ASCII Text"},
        {11, "ASCII Send Pacing"}, {12, "X-Modem File Transfer"},
        {13, "Y-Modem File Transfer"}, {14, "Select a Directory"},
        {15, "SEALink File Transfer"}, {16, "Z-Modem File Transfer"},
        {17, "Kermit File Transfer"}, {18, "CIS QuickB File Transfer"},
        {19, "Auto-Dial Facility"}, {20, "Enter Host or Service Name"}, {21, "Preferences"},
    };
    return t;
}

// Gives the first control with this id, or null. Labels and frames may share id 0, so it is useful
// only for nonzero ids, which the layout test holds unique within a dialog.
const CtlRes *control(const DialogRes &d, USHORT id)
{
    for (const CtlRes &c : d.controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

bool overlap(const CtlRes &a, const CtlRes &b)
{
    // Strict comparisons let controls touch: one at x 0 with width 10 and another at x 10 do not
    // overlap, since 10 < 10 is false.
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

bool inside(const CtlRes &c, const CtlRes &box)
{
    // Edges may coincide with the box: a control at x 40 with width 10 fits a box from 0 to 50, as
    // 50 <= 50 holds.
    return c.x >= box.x && c.y >= box.y && c.x + c.cx <= box.x + box.cx &&
           c.y + c.cy <= box.y + box.cy;
}

bool interactive(CtlKind k)
{
    switch (k) {
    case CtlKind::Text: case CtlKind::TextRight: case CtlKind::TextCenter:
    case CtlKind::GroupBox: case CtlKind::Bitmap:
        return false;
    // A kind not listed above counts as interactive, so a new control kind has to carry WS_TABSTOP
    // unless it is added to the static ones.
    default:
        return true;
    }
}

TEST(ResourceDialogs, TemplatesExistWithTheirTitles)
{
    for (const auto &[id, title] : titles()) {
        const DialogRes *d = ResFindDialog(id);
        ASSERT_NE(d, nullptr) << id;
        EXPECT_EQ(d->id, id);
        ASSERT_NE(d->title, nullptr) << id;
        EXPECT_EQ(d->title, title) << id;
    }
    // These are the id below the first template, the gap in the numbering and the id after the
    // last; lookups there must give null.
    for (ULONG id : {0, 10, 22}) {
        EXPECT_EQ(ResFindDialog(id), nullptr) << id;
    }
}

TEST(ResourceDialogs, LayoutFitsWithoutOverlaps)
{
    for (const auto &[id, title] : titles()) {
        const DialogRes &d = *ResFindDialog(id);
        SCOPED_TRACE(title);
        std::set<USHORT> ids;
        for (const CtlRes &c : d.controls) {
            ASSERT_NE(c.text, nullptr) << c.id;
            EXPECT_GT(c.cx, 0) << c.id;
            EXPECT_GT(c.cy, 0) << c.id;
            EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.cx <= d.cx && c.y + c.cy <= d.cy)
                << "control " << c.id << " '" << c.text << "' outside the dialog";
            // Id 0 marks controls that are not addressed by id, so it may repeat within a dialog.
            if (c.id != 0) {
                EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
            }
        }
        for (size_t i = 0; i < d.controls.size(); ++i) {
            const CtlRes &a = d.controls[i];
            // Starting at i + 1 visits each pair once and keeps a control from being compared with
            // itself.
            for (size_t j = i + 1; j < d.controls.size(); ++j) {
                const CtlRes &b = d.controls[j];
                const bool aBox = a.kind == CtlKind::GroupBox, bBox = b.kind == CtlKind::GroupBox;
                // Two ordinary controls may not overlap, and neither may two group boxes, so
                // nested boxes are ruled out. Only an ordinary control paired with a box may share
                // its area.
                if (!aBox && !bBox) {
                    EXPECT_FALSE(overlap(a, b)) << "'" << a.text << "' " << a.id << " overlaps '"
                                                << b.text << "' " << b.id;
                }
                else if (aBox != bBox) {
                    const CtlRes &box = aBox ? a : b, &other = aBox ? b : a;
                    // A control must lie wholly within the box or wholly outside it. With a box
                    // from x 10 to 60, a control on the same row from 50 to 70 is neither, and
                    // fails.
                    EXPECT_TRUE(inside(other, box) || !overlap(other, box))
                        << "'" << other.text << "' " << other.id << " straddles group '"
                        << box.text << "'";
                } else
                    EXPECT_FALSE(overlap(a, b)) << "group boxes '" << a.text << "' and '"
                                                << b.text << "' overlap";
            }
        }
    }
}

TEST(ResourceDialogs, KeyboardFocusOrder)
{
    for (const auto &[id, title] : titles()) {
        const DialogRes &d = *ResFindDialog(id);
        SCOPED_TRACE(title);
        int defaults = 0;
        for (size_t i = 0; i < d.controls.size(); ++i) {
            const CtlRes &c = d.controls[i];
            defaults += c.kind == CtlKind::DefPushButton;
            // The first radio button after a control of another kind, or at the very start, begins
            // a run. Only neighbours in the list are compared, so the order of controls in the
            // template matters.
            const bool startsRadios = c.kind == CtlKind::RadioButton &&
                                      (i == 0 || d.controls[i - 1].kind != CtlKind::RadioButton);
            if (startsRadios) {
                EXPECT_TRUE(c.style & WS_GROUP) << "radio group at " << c.id << " not started";
            }
            // Later radio buttons in a run are exempt from the tab stop. Static kinds are exempt
            // as well.
            if (interactive(c.kind) && (c.kind != CtlKind::RadioButton || startsRadios)) {
                EXPECT_TRUE(c.style & WS_TABSTOP) << c.id << " '" << c.text << "'";
            }
        }
        // A dialog may do without a default button, but Enter can stand for only one.
        EXPECT_LE(defaults, 1);
    }
}

// Radio groups run from a WS_GROUP radio button over the radio buttons that
// follow it without WS_GROUP.
TEST(ResourceDialogs, RadioGroupsAsSpecified)
{
    // Groups are listed in template order, and so are the ids within them. A dialog that is absent
    // here must contain no radio buttons.
    const std::map<USHORT, std::vector<std::vector<USHORT>>> want{
        {2, {{501, 502, 503}, {600, 604}}},
        {4, {{110, 111, 112}}},
        {19, {{1006, 1007, 1008}}},
        {21, {{110, 111, 112}, {120, 121, 122}}},
    };
    for (const auto &[id, title] : titles()) {
        std::vector<std::vector<USHORT>> groups;
        bool open = false;
        for (const CtlRes &c : ResFindDialog(id)->controls) {
            // Any other control closes the current group, so a radio button after it opens a new
            // one even without WS_GROUP.
            if (c.kind != CtlKind::RadioButton) {
                open = false;
                continue;
            }
            // In dialog 2, 501 opens a group that 502 and 503 join, and 600 has to open the second
            // by its style or by following another control. Without that, all five would land in
            // one group.
            if ((c.style & WS_GROUP) || !open)
                groups.emplace_back();
            groups.back().push_back(c.id);
            open = true;
        }
        auto it = want.find(id);
        EXPECT_EQ(groups, it == want.end() ? std::vector<std::vector<USHORT>>{} : it->second)
            << title;
    }
}

// One expected control: where it is, its kind and, where the wording matters, its exact text.
struct Want {
    USHORT dialog, id;
    CtlKind kind;
    const char *text;  // nullptr: any
};

// ASSERT macros need a void function and leave only this one, so the first missing control ends
// the list while the calling test carries on.
void expectControls(const std::vector<Want> &wants)
{
    for (const Want &w : wants) {
        const CtlRes *c = control(*ResFindDialog(w.dialog), w.id);
        ASSERT_NE(c, nullptr) << "dialog " << w.dialog << " lacks " << w.id;
        EXPECT_EQ(c->kind, w.kind) << "dialog " << w.dialog << " control " << w.id;
        if (w.text) {
            EXPECT_STREQ(c->text, w.text) << "dialog " << w.dialog << " control " << w.id;
        }
    }
}

TEST(ResourceDialogs, SettingsControls)
{
    using K = CtlKind;
    std::vector<Want> wants{
        {2, 501, K::RadioButton, "Vertical Bar"}, {2, 502, K::RadioButton, "Underline"},
        {2, 503, K::RadioButton, "Block"}, {2, 600, K::RadioButton, "Show"},
        {2, 604, K::RadioButton, "Hide"}, {2, 499, K::Slider, nullptr},
        {2, 1, K::DefPushButton, "OK"},
        {3, 500, K::ValueSet, nullptr}, {3, 501, K::ValueSet, nullptr},
        {3, 1, K::DefPushButton, "OK"},
        {4, 100, K::SpinButton, nullptr}, {4, 102, K::SpinButton, nullptr},
        {4, 103, K::SpinButton, nullptr}, {4, 104, K::SpinButton, nullptr},
        {4, 105, K::SpinButton, nullptr}, {4, 110, K::RadioButton, "Xon/Xoff"},
        {4, 111, K::RadioButton, "Hardware"}, {4, 112, K::RadioButton, "Disabled"},
        {4, 113, K::CheckBox, "Enable"}, {4, 1, K::DefPushButton, "OK"},
        {6, 1017, K::CheckBox, "Auto Speed Adjust"}, {6, 1, K::DefPushButton, "OK"},
        {9, 1000, K::Text, nullptr}, {9, 1001, K::Text, nullptr}, {9, 1, K::PushButton, "Stop"},
        {11, 100, K::SpinButton, nullptr}, {11, 1, K::DefPushButton, "OK"},
        {14, 1000, K::Text, nullptr}, {14, 1001, K::DropDownList, nullptr},
        {14, 1002, K::ListBox, nullptr}, {14, 1, K::DefPushButton, "OK"},
        {14, 2, K::PushButton, "Cancel"},
        {19, 1000, K::DropDownList, nullptr}, {19, 1013, K::PushButton, "Rename"},
        {19, 1004, K::EntryField, nullptr}, {19, 1003, K::CheckBox, "Script"},
        {19, 1017, K::DropDownList, nullptr}, {19, 1016, K::DropDownList, "VT-100"},
        {19, 1005, K::EntryField, nullptr}, {19, 1006, K::RadioButton, "Xon/Xoff"},
        {19, 1007, K::RadioButton, "Hardware"}, {19, 1008, K::RadioButton, "None"},
        {19, 1009, K::SpinButton, nullptr}, {19, 1010, K::SpinButton, nullptr},
        {19, 1011, K::SpinButton, nullptr}, {19, 1012, K::SpinButton, nullptr},
        {19, 1001, K::ListBox, nullptr}, {19, 1, K::DefPushButton, "Dial"},
        {19, 1014, K::PushButton, "Redial"}, {19, 2, K::PushButton, "Stop"},
        {19, 1020, K::PushButton, "Assign"}, {19, 3, K::PushButton, "Exit"},
        {20, 100, K::EntryField, nullptr}, {20, 1, K::DefPushButton, "OK"},
    };
    // Dialog 6 has its entry fields numbered 1000 to 1016, except that 3001 takes the place of
    // 1003.
    for (USHORT id : {1000, 1001, 1002, 3001, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011,
                      1012, 1013, 1014, 1015, 1016})
        wants.push_back({6, id, K::EntryField, nullptr});
    expectControls(wants);
    // The directory dialog's frame has id 1003.
    EXPECT_EQ(control(*ResFindDialog(14), 1003), nullptr);
}

TEST(ResourceDialogs, GroupBoxesNamed)
{
    // Names are compared as sets per dialog, so an extra box fails like a missing one. Dialogs not
    // listed here are not examined for boxes.
    const std::map<USHORT, std::set<std::string>> want{
        {2, {"Shape", "Enable"}},
        {4, {"Flow Control", "Extended Buffer"}},
        {6, {"Commands", "No Connect Messages", "Connect Messages"}},
        {11, {"Tenths of a Second"}},
        {14, {"Current Directory"}},
        {19, {"Flow Control"}},
    };
    for (const auto &[id, names] : want) {
        std::set<std::string> boxes;
        for (const CtlRes &c : ResFindDialog(id)->controls)
            if (c.kind == CtlKind::GroupBox)
                boxes.insert(c.text);
        EXPECT_EQ(boxes, names) << id;
    }
    // Members sit inside their group.
    struct Member { USHORT dialog; const char *box; USHORT id; };
    // Samples of the contents rather than full lists; the layout test already rejects controls
    // that straddle a box.
    const Member members[] = {
        {2, "Shape", 503}, {2, "Enable", 604}, {4, "Flow Control", 112},
        {4, "Extended Buffer", 113}, {6, "Commands", 3001}, {6, "No Connect Messages", 1007},
        {6, "Connect Messages", 1016}, {11, "Tenths of a Second", 100},
        {14, "Current Directory", 1000}, {19, "Flow Control", 1008},
    };
    for (const Member &m : members) {
        const DialogRes &d = *ResFindDialog(m.dialog);
        auto box = std::find_if(d.controls.begin(), d.controls.end(), [&](const CtlRes &c) {
            // The kind is tested along with the text, so a label worded like the box cannot be
            // taken for it.
            return c.kind == CtlKind::GroupBox && std::strcmp(c.text, m.box) == 0;
        });
        ASSERT_NE(box, d.controls.end());
        EXPECT_TRUE(inside(*control(d, m.id), *box)) << m.dialog << " " << m.id;
    }
}

TEST(ResourceDialogs, KeyboardDialogHasOneFieldPerMacro)
{
    const DialogRes &d = *ResFindDialog(7);
    // Starts with the OK button, id 1. The ranges below add 24 ids (1000 to 1024 without 1002), 12
    // and 10, which makes the 47 expected at the end.
    std::set<USHORT> want{1};
    for (int id = 1000; id <= 1024; ++id)
        if (id != 1002)
            want.insert(USHORT(id));
    for (int id = 1030; id <= 1041; ++id)
        want.insert(USHORT(id));
    for (int id = 1050; id <= 1059; ++id)
        want.insert(USHORT(id));
    std::set<USHORT> ids;
    for (const CtlRes &c : d.controls) {
        if (c.id == 0)
            continue;
        ids.insert(c.id);
        if (c.id != 1) {
            EXPECT_EQ(c.kind, CtlKind::EntryField) << c.id;
            // 31 characters leave the last byte of the array for the terminating zero.
            EXPECT_EQ(c.limit, 31) << c.id;  // macros are char[32]
        }
    }
    EXPECT_EQ(ids.size(), 47u);
    EXPECT_EQ(ids, want);
    EXPECT_EQ(control(d, 1)->kind, CtlKind::DefPushButton);
}

TEST(ResourceDialogs, FunctionPadButtons)
{
    std::map<USHORT, std::string> want{{3000, "Break"}, {3001, "Hang Up"}, {4000, "Dismiss"}};
    // Ids encode the key: 1001 to 1024 are F1 to F24, and 2000 to 2009 are "A 0" to "A 9".
    for (int i = 1; i <= 24; ++i)
        want[USHORT(1000 + i)] = "F" + std::to_string(i);
    for (int i = 0; i <= 9; ++i)
        want[USHORT(2000 + i)] = "A " + std::to_string(i);
    std::map<USHORT, std::string> got;
    for (const CtlRes &c : ResFindDialog(8)->controls) {
        // Applies to each control of the pad, so even a label would fail, and it would also turn
        // up as an extra entry in the map compared below.
        EXPECT_EQ(c.kind, CtlKind::PushButton) << c.id;
        got[c.id] = c.text;
    }
    EXPECT_EQ(got, want);
}

// Each progress field sits on the row of its right-aligned label.
std::string labelOf(const DialogRes &d, const CtlRes &f)
{
    // Among the right-aligned texts on the field's row that end at or before its left edge, the
    // one furthest right wins. With labels at x 10 and 100 and a field at 150, the label at 100 is
    // chosen, which keeps rows with several columns apart.
    const CtlRes *best = nullptr;
    for (const CtlRes &c : d.controls)
        if (c.kind == CtlKind::TextRight && c.y == f.y && c.x + c.cx <= f.x &&
            (!best || c.x > best->x))
            best = &c;
    // The empty string matches none of the expected labels, so a field without a label fails in
    // the caller.
    return best ? best->text : "";
}

TEST(ResourceDialogs, ProgressFieldsBehindTheirLabels)
{
    using L = std::vector<std::pair<USHORT, std::string>>;
    // The order of these lists is part of the expectation: fields with ids below 2000 must appear
    // down the dialog in this sequence.
    const L single{{1050, "Direction:"}, {1000, "File:"}, {1001, "Bytes:"},
                   {1004, "Check Mode:"}, {1005, "Packet Size:"}, {1006, "Packet Count:"},
                   {1009, "Sequence:"}, {1010, "Transfer Time:"}, {1011, "Transfer Rate:"},
                   {1007, "Errors:"}, {1008, "Last Message:"}};
    const L batch{{1050, "Direction:"}, {1013, "Files Transfered:"}, {1000, "Current File:"},
                  {1012, "Size:"}, {1001, "Bytes:"}, {1004, "Check Mode:"},
                  {1005, "Packet Size:"}, {1006, "Packet Count:"}, {1009, "Sequence:"},
                  {1010, "Transfer Time:"}, {1011, "Transfer Rate:"}, {1007, "Errors:"},
                  {1008, "Last Message:"}};
    const L zmodem{{1050, "Direction:"}, {1000, "File:"}, {1001, "Bytes:"},
                   {1010, "Transfer Time:"}, {1011, "Transfer Rate:"}, {1008, "Last Message:"}};
    // Kermit shows the Z-Modem fields plus nine of its own, whose ids from 2000 up are checked for
    // kind and label but not for vertical order.
    L kermit = zmodem;
    for (const auto &p : L{{2000, "MAXL:"}, {2001, "TIME:"}, {2002, "EOL:"}, {2003, "NPAD:"},
                           {2004, "PADC:"}, {2005, "CHKT:"}, {2006, "QCTL:"}, {2007, "QBIN:"},
                           {2008, "REPT:"}})
        kermit.push_back(p);
    const L quickb{{1050, "Direction:"}, {1000, "File:"}, {1002, "Type:"}, {1003, "Check:"},
                   {1001, "Bytes:"}, {1010, "Transfer Time:"}, {1011, "Transfer Rate:"},
                   {1007, "Errors:"}, {1008, "Last Message:"}};
    const std::map<USHORT, L> want{{12, single}, {13, batch}, {15, batch},
                                   {16, zmodem}, {17, kermit}, {18, quickb}};
    for (const auto &[id, fields] : want) {
        const DialogRes &d = *ResFindDialog(id);
        SCOPED_TRACE(d.title);
        std::set<USHORT> ids;
        // Starts below zero so that a first field at y 0 still counts as lower than the one before
        // it.
        SHORT lastY = -1;
        for (const auto &[fid, text] : fields) {
            const CtlRes *f = control(d, fid);
            ASSERT_NE(f, nullptr) << fid;
            EXPECT_EQ(f->kind, CtlKind::Text) << fid;
            EXPECT_EQ(labelOf(d, *f), text) << fid;
            ids.insert(fid);
            if (fid < 2000) {  // the main fields run top to bottom in this order
                // Strictly greater, so two main fields cannot share a row.
                EXPECT_GT(f->y, lastY) << fid;
                lastY = f->y;
            }
        }
        // Stop joins the known ids, so the loop below can report any other numbered control as
        // unexpected.
        ids.insert(2);
        const CtlRes *stop = control(d, 2);
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->kind, CtlKind::PushButton);
        EXPECT_STREQ(stop->text, "Stop");
        for (const CtlRes &c : d.controls) {
            if (&c != stop) {
                // y grows downward, so Stop must start at or beneath the bottom edge of the other
                // controls, labels included.
                EXPECT_GE(stop->y, c.y + c.cy) << "Stop is not at the foot";
            }
            if (c.id != 0) {
                EXPECT_TRUE(ids.count(c.id)) << "unexpected control " << c.id;
            }
        }
    }
}

TEST(ResourceDialogs, LimitsMatchTheData)
{
    // What limit counts depends on the kind: positions of a slider, cells of a value set,
    // characters of an entry field.
    struct Limit { USHORT dialog, id; CtlKind kind; SHORT limit; };
    const Limit limits[] = {
        {2, 499, CtlKind::Slider, 10},     // blink steps 0..9
        {3, 500, CtlKind::ValueSet, 16},   // foreground colours
        {3, 501, CtlKind::ValueSet, 8},    // background colours
        {19, 1004, CtlKind::EntryField, 30},
        {19, 1005, CtlKind::EntryField, 30},
        {20, 100, CtlKind::EntryField, 31},  // the service name is char[32]
    };
    for (const Limit &l : limits) {
        const CtlRes *c = control(*ResFindDialog(l.dialog), l.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, l.kind);
        EXPECT_EQ(c->limit, l.limit) << l.dialog << " " << l.id;
    }
    for (const CtlRes &c : ResFindDialog(6)->controls)
        if (c.kind == CtlKind::EntryField) {
            EXPECT_EQ(c.limit, 31) << c.id;
        }
    // Covers the entry fields that have no exact figure above: whatever their length, a limit must
    // be set.
    for (const auto &[id, title] : titles())
        for (const CtlRes &c : ResFindDialog(id)->controls)
            if (c.kind == CtlKind::EntryField) {
                EXPECT_GT(c.limit, 0) << title << " " << c.id;
            }
}

TEST(ResourceDialogs, ProductInformationShowsTheLogo)
{
    // Both dialogs carry the same title in titles(); they must differ in size and in whether the
    // title bar is shown.
    const DialogRes &large = *ResFindDialog(1), &small = *ResFindDialog(5);
    for (const DialogRes *d : {&large, &small}) {
        auto bmp = std::find_if(d->controls.begin(), d->controls.end(),
                                [](const CtlRes &c) { return c.kind == CtlKind::Bitmap; });
        ASSERT_NE(bmp, d->controls.end()) << d->id;
        // The bitmap's text is the name of its image, which is why the next check passes it on to
        // ResFindImage.
        EXPECT_STREQ(bmp->text, "logo");
        EXPECT_NE(ResFindImage(bmp->text), nullptr);
        ASSERT_NE(control(*d, 1), nullptr);
        EXPECT_EQ(control(*d, 1)->kind, CtlKind::DefPushButton);
        EXPECT_STREQ(control(*d, 1)->text, "OK");
    }
    EXPECT_EQ(large.flags & DLG_NOTITLE, 0u);
    // Comparing with the flag itself requires its full value to be set; the cast gives both
    // operands the same unsigned type.
    EXPECT_EQ(small.flags & DLG_NOTITLE, ULONG(DLG_NOTITLE));
    EXPECT_LT(small.cx * small.cy, large.cx * large.cy);
    const bool namesProduct = std::any_of(large.controls.begin(), large.controls.end(),
        [](const CtlRes &c) { return std::strstr(c.text, "Corvane") != nullptr; });
    EXPECT_TRUE(namesProduct);
}

// ---- images ---------------------------------------------------------------

TEST(ResourceImages, WellFormedXpm)
{
    struct Case { const char *name; int minW, maxW, minH, maxH; };
    // The icon's size is fixed at 32 by 32, while the logo may be redrawn within the given bounds.
    const Case cases[] = {{"icon", 32, 32, 32, 32}, {"logo", 200, 280, 80, 120}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *const *xpm = ResFindImage(c.name);
        ASSERT_NE(xpm, nullptr);
        int w = 0, h = 0, n = 0, cpp = 0;
        // The first string holds width, height, number of colours and characters per pixel. Then
        // come n colour lines and h rows of pixels, and the indexes below rely on that order.
        ASSERT_EQ(std::sscanf(xpm[0], "%d %d %d %d", &w, &h, &n, &cpp), 4);
        EXPECT_TRUE(w >= c.minW && w <= c.maxW) << w;
        EXPECT_TRUE(h >= c.minH && h <= c.maxH) << h;
        // One character per pixel is required because the loops below treat a single char as a
        // colour key and expect a row to be exactly w characters long.
        ASSERT_EQ(cpp, 1);
        ASSERT_TRUE(n >= 2 && n <= 8) << n;
        std::set<char> keys;
        for (int i = 1; i <= n; ++i) {
            const std::string line = xpm[i];
            // The shortest valid line is a key, " c " and one character of colour, five in all.
            // The check also keeps substr and line[0] within the string.
            ASSERT_GE(line.size(), 5u) << line;
            EXPECT_EQ(line.substr(1, 3), " c ") << line;
            EXPECT_TRUE(keys.insert(line[0]).second) << "colour key repeated: " << line;
        }
        std::set<char> used;
        for (int row = 0; row < h; ++row) {
            // Skips the header and the colour lines: with 4 colours, row 0 is xpm[5].
            const char *pixels = xpm[1 + n + row];
            ASSERT_NE(pixels, nullptr);
            ASSERT_EQ(std::strlen(pixels), size_t(w)) << "row " << row;
            for (int x = 0; x < w; ++x) {
                EXPECT_TRUE(keys.count(pixels[x])) << "row " << row << " col " << x;
                used.insert(pixels[x]);
            }
        }
        // Pixels without a colour entry were reported in the loop, so what this adds is catching
        // entries that no pixel uses.
        EXPECT_EQ(used, keys) << "colour table holds unused colours";
    }
    EXPECT_EQ(ResFindImage("nothing"), nullptr);
}

}  // namespace

// The desktop's icons: PNG files of the asked size (the IHDR chunk's width
// and height, big-endian, follow the 8-byte signature and the chunk head).
TEST(ResourceImages, IconRendersAsPngAtDesktopSizes)
{
    // The source image is 32 by 32, so both sizes need scaling. 256 also does not fit in one byte,
    // which tests the byte order of the stored size.
    for (int size : {48, 256}) {
        std::string path = "icon" + std::to_string(size) + ".png";
        ASSERT_TRUE(ResSaveImagePng("icon", size, path.c_str())) << size;
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type,
        // then 4 each for width and height.
        unsigned char head[24] = {};
        ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
        std::fclose(f);
        // Deleted before the contents are compared, so a mismatch below leaves no file in the
        // working directory.
        std::remove(path.c_str());
        EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(std::memcmp(head + 12, "IHDR", 4), 0);
        // Puts the most significant byte first: 00 00 01 00 gives 1 << 8, which is 256. Shifts
        // bind tighter than |, so no inner parentheses are needed.
        auto be32 = [&](int at) { return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]; };
        EXPECT_EQ(be32(16), size);
        EXPECT_EQ(be32(20), size);
    }
    // An unknown image name must be reported as false rather than as a successful save.
    EXPECT_FALSE(ResSaveImagePng("no such image", 48, "none.png"));
}
