// The menu bar built from resources, and the menu window that answers
// MM_SETITEMATTR / MM_QUERYITEMATTR for any item, searching submenus.
#include "platform/frame.h"
#include "platform/pmtest.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <map>

namespace {

// Builds a Qt menu bar from a menu resource and keeps, per menu window, one flat table from item
// id to QAction and attribute word. buildMenuBar creates the window, then addItems fills the table
// recursively, so menuProc finds an item at any depth by id alone. Choosing an item posts
// WM_COMMAND to the owner; opening a submenu sends it WM_INITMENU before the menu shows. The table
// lasts until menuProc gets WM_DESTROY, and the pmtest functions look items up in it too.
struct Item {
    QAction *action;
    USHORT attr = 0;  // MIA_* as last set
};

// Ids must be unique across all submenus: a later item with the same id takes over the entry.
struct MenuModel {
    std::map<USHORT, Item> items;
};

std::map<HWND, MenuModel> menus;

// Turns the ~ mnemonic mark into Qt's & and doubles a literal &, which Qt would otherwise take as
// a mark: "~Cut & Paste" gives "&Cut && Paste". The text must not be null.
QString menuText(const char *text)
{
    QString s;
    for (const char *p = text; *p; ++p) {
        if (*p == '~')
            s += '&';
        else if (*p == '&')
            s += "&&";
        else
            s += QChar::fromLatin1(*p);
    }
    return s;
}

void applyAttr(Item &it)
{
    it.action->setEnabled(!(it.attr & MIA_DISABLED));
    // An item becomes checkable when first checked and stays so; clearing the check on one never
    // checked leaves it a plain item.
    if (it.attr & MIA_CHECKED)
        it.action->setCheckable(true);
    if (it.action->isCheckable())
        it.action->setChecked(it.attr & MIA_CHECKED);
}

void addItems(HWND menuHwnd, HWND owner, QWidget *parentMenu, const std::vector<MenuItemRes> &items)
{
    MenuModel &model = menus[menuHwnd];
    for (const MenuItemRes &r : items) {
        // Null text marks a separator; directly in the bar it is skipped.
        if (!r.text) {
            if (auto *m = dynamic_cast<QMenu *>(parentMenu))
                m->addSeparator();
            continue;
        }
        QAction *a;
        if (!r.submenu.empty()) {
            auto *sub = new QMenu(menuText(r.text), parentMenu);
            USHORT id = r.id;
            QObject::connect(sub, &QMenu::aboutToShow, [owner, id, menuHwnd] {
                WinSendMsg(owner, WM_INITMENU, MPFROMSHORT(id), MPFROMHWND(menuHwnd));
            });
            addItems(menuHwnd, owner, sub, r.submenu);
            a = sub->menuAction();
        } else {
            a = new QAction(menuText(r.text), parentMenu);
            USHORT id = r.id;
            QObject::connect(a, &QAction::triggered, [owner, id] {
                plat::postInput(owner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
            });
        }
        parentMenu->addAction(a);
        // Items with id 0 are shown but cannot be reached by id. A submenu's id leads to its
        // menuAction, which openMenu relies on.
        if (r.id)
            model.items[r.id] = Item{a};
    }
}

MRESULT menuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto m = menus.find(hwnd);
    if (m == menus.end())
        return nullptr;
    if (msg == MM_SETITEMATTR || msg == MM_QUERYITEMATTR) {
        auto it = m->second.items.find(SHORT1FROMMP(mp1));
        // An unknown id queries as 0, just like an item with no attributes set.
        if (it == m->second.items.end())
            return msg == MM_SETITEMATTR ? MRFROMLONG(FALSE) : MRFROMLONG(0);
        if (msg == MM_QUERYITEMATTR)
            return MRFROMLONG(it->second.attr & SHORT1FROMMP(mp2));
        USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
        // Only bits in the mask change: attr 0x2000 with mask and value 0x4000 becomes 0x6000,
        // disabled and still checked.
        it->second.attr = (USHORT)((it->second.attr & ~mask) | (value & mask));
        applyAttr(it->second);
        return MRFROMLONG(TRUE);
    }
    if (msg == WM_DESTROY)
        menus.erase(m);
    return nullptr;
}

// The action of item id in a menu bar, null when there is none.
QAction *findAction(HWND hwndMenu, USHORT id)
{
    auto m = menus.find(hwndMenu);
    if (m == menus.end())
        return nullptr;
    auto it = m->second.items.find(id);
    return it == m->second.items.end() ? nullptr : it->second.action;
}

}  // namespace

namespace plat {

void buildMenuBar(HWND frame, HWND owner, ULONG id, FrameWidget *fw)
{
    const MenuItemRes *bar = ResFindMenu(id);
    if (!bar)
        return;
    HWND menuHwnd = create(WinKind::Menu, frame, frame, FID_MENU, menuProc);
    auto *mb = new QMenuBar(fw);
    menus[menuHwnd];
    addItems(menuHwnd, owner, mb, bar->submenu);
    fw->setMenuBar(mb);
}

}  // namespace plat

namespace pmtest {

// The text comes back in Qt's form, with & for the mnemonic.
MenuItem menuItem(HWND hwndMenu, USHORT id)
{
    MenuItem out;
    QAction *a = findAction(hwndMenu, id);
    if (!a)
        return out;
    out.found = true;
    out.text = a->text().toStdString();
    out.enabled = a->isEnabled();
    out.checked = a->isCheckable() && a->isChecked();
    return out;
}

bool openMenu(HWND hwndMenu, USHORT id)
{
    QAction *a = findAction(hwndMenu, id);
    QMenu *menu = a ? a->menu() : nullptr;
    if (!menu)
        return false;
    // popup returns without waiting for a choice, and emits aboutToShow, so the owner gets
    // WM_INITMENU.
    menu->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    menu->hide();
    return true;
}

bool chooseMenu(HWND hwndMenu, USHORT id)
{
    QAction *a = findAction(hwndMenu, id);
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

}  // namespace pmtest
