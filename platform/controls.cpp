// The standard dialog controls: one Qt widget per template control, and the
// control window procedure that answers button, entry, list, combo box, spin
// button, slider and value-set messages.
//
// Notifications (WM_COMMAND, WM_CONTROL) are posted to the dialog through our
// queue, and only for what the user did: a change made by a message stays
// silent, so a dialog that refills a list from its own notification handler
// cannot loop, and a transfer's one-message pump sees a Stop click in order.
#include "platform/dialog.h"
#include "platform/frame.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QSlider>
#include <QSpinBox>

#include <cstring>

namespace {

using plat::Window;

// Codes the program reads that pm.h does not name.
constexpr USHORT kCbnEnter = 7;         // combo box: an item was chosen
constexpr USHORT kSpbnEndSpin = 0x020c; // spin button: spinning ended
constexpr LONG kLitError = -3;          // list: no such item

int quietDepth = 0;  // > 0 while a message or text call changes a control
// Silences notify for as long as an instance lives. It counts instead of setting a flag, so the
// end of an inner scope does not lift the silence of an outer one. The count is shared, so a
// change that spreads to another control is silent too.
struct Quiet {
    Quiet() { ++quietDepth; }
    ~Quiet() { --quietDepth; }
};

// Qt emits its signals inside the setter that caused them, so a change made under Quiet reaches
// this test while quietDepth is still above 0. The control is looked up by handle each time, and a
// handle that finds no window drops the notification.
void notify(HWND ctl, USHORT code, MPARAM mp2)
{
    Window *w = plat::find(ctl);
    if (quietDepth == 0 && w)
        plat::postInput(w->parent, WM_CONTROL, MPFROM2SHORT(w->id, code), mp2);
}

QString latin1(const std::string &s)
{
    return QString::fromLatin1(s.data(), (qsizetype)s.size());
}

// Copies text into a caller's buffer of size bytes; returns the length copied.
LONG copyOut(const QString &text, char *buf, LONG size)
{
    // size counts the terminating null: "Hello" into 4 bytes becomes "Hel" and returns 3. Without
    // a buffer or room nothing is written.
    if (!buf || size <= 0)
        return 0;
    QByteArray b = text.toLatin1();
    LONG n = std::min<LONG>((LONG)b.size(), size - 1);
    memcpy(buf, b.constData(), (size_t)n);
    buf[n] = 0;
    return n;
}

// ---- widgets of our own -----------------------------------------------------

class ListBox : public QListWidget {
public:
    ListBox(HWND hwnd, QWidget *parent) : QListWidget(parent), hwnd_(hwnd) {}

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // Enter belongs to the list, not to the dialog's default button.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            notify(hwnd_, LN_ENTER, MPFROMHWND(hwnd_));
            return;
        }
        QListWidget::keyPressEvent(e);
    }

private:
    HWND hwnd_;
};

// Read-only spin button over the window's value array.
class SpinBox : public QSpinBox {
public:
    SpinBox(HWND hwnd, QWidget *parent) : QSpinBox(parent), hwnd_(hwnd)
    {
        lineEdit()->setReadOnly(true);
        setWrapping(true);
        // The spin value is an index into the window's items. Until SPBM_SETARRAY supplies some,
        // index 0 is the one value and shows as empty text.
        setRange(0, 0);
    }
    // Must follow a change to the window's items, since both the range and the shown text are
    // derived from them. An empty array leaves the range at 0 to 0.
    void valuesChanged()
    {
        setRange(0, std::max<int>(0, (int)values().size() - 1));
        setValue(0);
        // Index 0 may stand for another text now, so the display is written from the new array.
        lineEdit()->setText(textFromValue(value()));
    }

protected:
    // Qt calls this to display an index. The bounds test matters because the items can be replaced
    // by a shorter array before the range is adjusted.
    QString textFromValue(int v) const override
    {
        const auto &vals = values();
        return v >= 0 && v < (int)vals.size() ? latin1(vals[(size_t)v]) : QString();
    }
    // The inverse of textFromValue. Of duplicate entries the first index wins, and a text not in
    // the array keeps the current value.
    int valueFromText(const QString &text) const override
    {
        const auto &vals = values();
        for (size_t i = 0; i < vals.size(); ++i)
            if (latin1(vals[i]) == text)
                return (int)i;
        return value();
    }
    // The entries are free text, which the number check of QSpinBox would refuse.
    QValidator::State validate(QString &, int &) const override { return QValidator::Acceptable; }

private:
    const std::vector<std::string> &values() const
    {
        // A shared empty vector lets the function return a reference even when the handle finds no
        // window.
        static const std::vector<std::string> none;
        Window *w = plat::find(hwnd_);
        return w ? w->items : none;
    }
    HWND hwnd_;
};

// One row of colour cells; the selected one is framed.
class ValueSet : public QWidget {
public:
    // There is at least one column, so cell can divide by columns() whatever width the template
    // gives.
    ValueSet(HWND hwnd, int columns, QWidget *parent)
        : QWidget(parent), hwnd_(hwnd), colors_((size_t)std::max(columns, 1), plat::palette16[0])
    {
        // Without focus by click and Tab the arrow keys would not reach keyPressEvent.
        setFocusPolicy(Qt::StrongFocus);
    }
    int columns() const { return (int)colors_.size(); }
    int selected() const { return selected_; }  // column from 1, 0 for none
    bool setColor(int col, QRgb rgb)
    {
        if (col < 1 || col > columns())
            return false;
        colors_[(size_t)col - 1] = rgb;
        update();
        return true;
    }
    // Changes the selection without a notification. Messages use it directly, while the user's
    // choices go through choose, which adds the notification. A column out of range leaves the old
    // selection.
    bool select(int col)
    {
        if (col < 1 || col > columns())
            return false;
        selected_ = col;
        update();
        return true;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int c = 1; c <= columns(); ++c) {
            QRect r = cell(c);
            p.fillRect(r, QColor(colors_[(size_t)c - 1]));
            p.setPen(palette().color(QPalette::Mid));
            // A rectangle drawn with a one-pixel pen reaches one pixel past its width and height,
            // so it is shrunk to stay inside the cell.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (selected_) {
            QRect r = cell(selected_).adjusted(1, 1, -2, -2);
            // A black frame with a white one inside it, so that one of the two stands out on a
            // dark as well as on a light cell.
            p.setPen(QPen(Qt::black, 1));
            p.drawRect(r);
            p.setPen(QPen(Qt::white, 1));
            p.drawRect(r.adjusted(1, 1, -1, -1));
            if (hasFocus()) {
                p.setPen(QPen(Qt::black, 1, Qt::DotLine));
                p.drawRect(r.adjusted(2, 2, -2, -2));
            }
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // Maps the pixel to a column from 1: at width 160 with 16 columns, x = 25 gives 25 * 16 /
        // 160 = 2, hence column 3. The clamp below takes care of positions outside the widget.
        int col = e->position().toPoint().x() * columns() / std::max(width(), 1) + 1;
        choose(std::clamp(col, 1, columns()));
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // With nothing selected, Right chooses column 1. At either end of the row the key goes to
        // the base class, so the selection does not wrap.
        if (e->key() == Qt::Key_Left && selected_ > 1)
            choose(selected_ - 1);
        else if (e->key() == Qt::Key_Right && selected_ < columns())
            choose(selected_ + 1);
        else
            QWidget::keyPressEvent(e);
    }

private:
    QRect cell(int col) const
    {
        // Both edges come from the same formula, so neighbours meet without a gap and the
        // remainder is spread: width 100 with 3 columns gives cells of 33, 33 and 34 pixels.
        int x0 = (col - 1) * width() / columns(), x1 = col * width() / columns();
        return QRect(x0, 0, x1 - x0, height());
    }
    // The path for mouse and keys. The notification carries row 1 in the low word and the column
    // in the high word.
    void choose(int col)
    {
        select(col);
        notify(hwnd_, VN_SELECT, MPFROM2SHORT(1, col));
    }
    HWND hwnd_;
    std::vector<QRgb> colors_;
    int selected_ = 0;
};

// ---- list boxes and combo boxes alike -----------------------------------

int count(QListWidget *l) { return l->count(); }
int count(QComboBox *c) { return c->count(); }
// item(i) is null for an index outside the list, so listMsg checks the index before it calls the
// helpers that use it.
QString itemText(QListWidget *l, int i) { return l->item(i)->text(); }
QString itemText(QComboBox *c, int i) { return c->itemText(i); }
void insertItem(QListWidget *l, int i, const QString &t) { l->insertItem(i, t); }
void insertItem(QComboBox *c, int i, const QString &t) { c->insertItem(i, t); }
// takeItem gives the item up to the caller, so it has to be deleted here.
void removeItem(QListWidget *l, int i) { delete l->takeItem(i); }
void removeItem(QComboBox *c, int i) { c->removeItem(i); }
void setItemText(QListWidget *l, int i, const QString &t) { l->item(i)->setText(t); }
void setItemText(QComboBox *c, int i, const QString &t) { c->setItemText(i, t); }
void clearItems(QListWidget *l) { l->clear(); }
void clearItems(QComboBox *c) { c->clear(); }
void setTopItem(QListWidget *l, int i) { l->scrollToItem(l->item(i), QAbstractItemView::PositionAtTop); }
void setTopItem(QComboBox *, int) {}

// Returns the first selected row at or after start, which lets a caller walk through several
// selected rows one by one.
int selectionAfter(QListWidget *l, int start)
{
    for (int i = start; i < l->count(); ++i)
        if (l->item(i)->isSelected())
            return i;
    return LIT_NONE;
}
int selectionAfter(QComboBox *c, int start)
{
    // Without a choice currentIndex is -1, which lies below a start of 0 and so yields LIT_NONE.
    return c->currentIndex() >= start ? c->currentIndex() : LIT_NONE;
}

void selectItem(QListWidget *l, int i, bool on)
{
    if (i == LIT_NONE)
        l->clearSelection();
    else if (on)
        l->setCurrentRow(i);
    else
        l->item(i)->setSelected(false);
}
void selectItem(QComboBox *c, int i, bool on)
{
    // A combo box has one current item, so deselecting an item that is not the current one changes
    // nothing.
    if (on)
        c->setCurrentIndex(i);
    else if (i == LIT_NONE || c->currentIndex() == i)
        c->setCurrentIndex(-1);
}

// Serves list and combo boxes with one body; the overloads above hide the difference between the
// Qt classes. A new message that needs a widget call takes an overload for both.
template <class L>
MRESULT listMsg(L *l, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const int n = count(l);
    // The cast to SHORT restores the sign, so that the special negative indices are not read as
    // large positive ones.
    const int index = (SHORT)SHORT1FROMMP(mp1);
    const bool valid = index >= 0 && index < n;
    switch (msg) {
    case LM_INSERTITEM: {
        QString t = QString::fromLatin1(static_cast<const char *>(PVOIDFROMMP(mp2)));
        int at = index;
        if (index == LIT_SORTASCENDING) {
            // Goes past items that compare equal, so equal texts stay in order of insertion:
            // "beta" into Alpha, Beta, Gamma lands at index 2. The place is right only while the
            // list is already sorted this way.
            at = 0;
            while (at < n && QString::compare(itemText(l, at), t, Qt::CaseInsensitive) <= 0)
                ++at;
        } else if (index < 0 || index > n) {
            // Other indices outside 0 to n append. The reply tells the caller where the item went.
            at = n;
        }
        insertItem(l, at, t);
        return MRFROMLONG(at);
    }
    case LM_SELECTITEM:
        // LIT_NONE is accepted only together with a zero mp2, as the request to clear the
        // selection.
        if (!valid && !(index == LIT_NONE && !mp2))
            return MRFROMLONG(FALSE);
        selectItem(l, index, mp2 != nullptr);
        return MRFROMLONG(TRUE);
    case LM_QUERYSELECTION:
        // LIT_FIRST starts the search at the top. Another index continues after it, so passing the
        // last reply back in finds the next selected item.
        return MRFROMLONG(selectionAfter(l, index == LIT_FIRST ? 0 : index + 1));
    case LM_QUERYITEMTEXT:
        // The high word of mp1 is the buffer size. An invalid index copies an empty string, so the
        // caller's buffer is still terminated.
        return MRFROMLONG(copyOut(valid ? itemText(l, index) : QString(),
                                  static_cast<char *>(PVOIDFROMMP(mp2)), SHORT2FROMMP(mp1)));
    case LM_QUERYITEMTEXTLENGTH:
        return MRFROMLONG(valid ? (LONG)itemText(l, index).size() : kLitError);
    case LM_SETITEMTEXT:
        if (!valid)
            return MRFROMLONG(FALSE);
        setItemText(l, index, QString::fromLatin1(static_cast<const char *>(PVOIDFROMMP(mp2))));
        return MRFROMLONG(TRUE);
    case LM_DELETEITEM:
        if (valid)
            removeItem(l, index);
        // Counted again after the removal, since n is from before it. An invalid index removes
        // nothing and gets the unchanged count.
        return MRFROMLONG(count(l));
    case LM_DELETEALL:
        clearItems(l);
        return MRFROMLONG(TRUE);
    case LM_QUERYITEMCOUNT:
        return MRFROMLONG(n);
    case LM_SETTOPINDEX:
        if (valid)
            setTopItem(l, index);
        return MRFROMLONG(valid);
    default:
        return nullptr;
    }
}

// ---- the other kinds ----------------------------------------------------------

MRESULT buttonMsg(QAbstractButton *b, ULONG msg, MPARAM mp1)
{
    switch (msg) {
    case BM_QUERYCHECK:
        return MRFROMSHORT(b->isChecked() ? 1 : 0);
    case BM_SETCHECK: {
        bool was = b->isChecked(), on = SHORT1FROMMP(mp1) != 0;
        // An exclusive group refuses to uncheck its checked button; PM does not.
        QButtonGroup *g = b->group();
        // Exclusivity is lifted just for this one change and restored below, so the user's next
        // click again leaves a single button checked.
        if (g && !on)
            g->setExclusive(false);
        b->setChecked(on);
        if (g && !on)
            g->setExclusive(true);
        // The reply is the state before the change.
        return MRFROMSHORT(was ? 1 : 0);
    }
    default:
        return nullptr;
    }
}

MRESULT spinMsg(Window *w, SpinBox *s, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case SPBM_SETARRAY: {
        // The strings are copied into the window's items, so the caller need not keep its array. A
        // null entry becomes an empty string and a null array empties the list.
        auto **arr = static_cast<const char **>(PVOIDFROMMP(mp1));
        w->items.clear();
        for (ULONG i = 0; arr && i < SHORT1FROMMP(mp2); ++i)
            w->items.push_back(arr[i] ? arr[i] : "");
        s->valuesChanged();
        return MRFROMLONG(TRUE);
    }
    case SPBM_SETCURRENTVALUE: {
        // The value is an index into the array, not the number an entry may spell.
        LONG v = LONGFROMMP(mp1);
        if (v < 0 || v >= (LONG)w->items.size())
            return MRFROMLONG(FALSE);
        s->setValue((int)v);
        return MRFROMLONG(TRUE);
    }
    case SPBM_QUERYVALUE: {
        USHORT size = SHORT1FROMMP(mp2);
        // The size decides what mp1 points to: with 0 it is a LONG that receives the index,
        // otherwise a buffer of that many bytes for the entry's text.
        if (size == 0) {
            if (auto *out = static_cast<LONG *>(PVOIDFROMMP(mp1)))
                *out = s->value();
        } else {
            // With an empty array the value is 0 but there is no entry 0, hence the test.
            int v = s->value();
            copyOut(v < (int)w->items.size() ? latin1(w->items[(size_t)v]) : QString(),
                    static_cast<char *>(PVOIDFROMMP(mp1)), size);
        }
        return MRFROMLONG(TRUE);
    }
    default:
        return nullptr;
    }
}

// Tells whether a slider message means the arm's position counted in ticks, the one form that
// sliderMsg handles.
bool armInSteps(MPARAM mp1)
{
    return SHORT1FROMMP(mp1) == SMA_SLIDERARMPOSITION && SHORT2FROMMP(mp1) == SMA_INCREMENTVALUE;
}

MRESULT sliderMsg(QSlider *s, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case SLM_SETSLIDERINFO:
        if (!armInSteps(mp1))
            return MRFROMLONG(FALSE);
        // A position beyond the scale goes to its nearest end, and the reply is still TRUE.
        s->setValue(std::clamp<int>(LONGFROMMP(mp2), s->minimum(), s->maximum()));
        return MRFROMLONG(TRUE);
    case SLM_QUERYSLIDERINFO:
        return armInSteps(mp1) ? MRFROMLONG(s->value()) : nullptr;
    case SLM_SETTICKSIZE:
        return MRFROMLONG(TRUE);  // Qt draws its own ticks
    default:
        return nullptr;
    }
}

MRESULT valueSetMsg(ValueSet *v, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const int row = SHORT1FROMMP(mp1), col = SHORT2FROMMP(mp1);
    // Answered before the row test, since this query does not use mp1 for a cell. The reply has
    // row 1 in the low word and the column in the high word: column 3 gives 0x00030001.
    if (msg == VM_QUERYSELECTEDITEM)
        return v->selected() ? MRFROMLONG(1 | (v->selected() << 16)) : nullptr;
    if (row != 1)
        return MRFROMLONG(FALSE);
    switch (msg) {
    // Changes nothing; the reply says whether the cell exists and the attribute asks for a colour
    // index.
    case VM_SETITEMATTR:
        // Our cells only hold colour indices.
        return MRFROMLONG(SHORT1FROMMP(mp2) == VIA_COLORINDEX && col >= 1 && col <= v->columns());
    case VM_SETITEM:
        // The mask keeps the index within the 16 palette entries.
        return MRFROMLONG(v->setColor(col, plat::palette16[plat::colorIndex(LONGFROMMP(mp2)) & 15]));
    case VM_SELECTITEM:
        return MRFROMLONG(v->select(col));
    default:
        return nullptr;
    }
}

MRESULT controlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Window *w = plat::find(hwnd);
    // createControls makes the window before its widget, so a message can find a control that has
    // no widget yet. It gets a null reply.
    if (!w || !w->widget)
        return nullptr;
    QWidget *wd = w->widget;
    if (msg == BM_CLICK) {
        // Stands for the user's click, so it notifies.
        if (auto *b = qobject_cast<QAbstractButton *>(wd))
            b->click();
        return nullptr;
    }
    // From here to the return, changes are silent. It has to come after BM_CLICK, whose
    // notifications must get out.
    Quiet quiet;
    // The static casts rely on ctl naming the kind of widget that makeWidget built, so the two
    // switches have to agree for each kind.
    switch (w->ctl) {
    case CtlKind::PushButton:
    case CtlKind::DefPushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
        return buttonMsg(static_cast<QAbstractButton *>(wd), msg, mp1);
    case CtlKind::EntryField:
        if (msg == EM_SETTEXTLIMIT) {
            static_cast<QLineEdit *>(wd)->setMaxLength(std::max<int>(SHORT1FROMMP(mp1), 1));
            return MRFROMLONG(TRUE);
        }
        return nullptr;
    case CtlKind::ListBox:
        return listMsg(static_cast<QListWidget *>(wd), msg, mp1, mp2);
    case CtlKind::DropDownList:
    case CtlKind::ComboBox:
        return listMsg(static_cast<QComboBox *>(wd), msg, mp1, mp2);
    case CtlKind::SpinButton:
        return spinMsg(w, static_cast<SpinBox *>(wd), msg, mp1, mp2);
    case CtlKind::Slider:
        return sliderMsg(static_cast<QSlider *>(wd), msg, mp1, mp2);
    case CtlKind::ValueSet:
        return valueSetMsg(static_cast<ValueSet *>(wd), msg, mp1, mp2);
    default:
        return nullptr;
    }
}

// ---- building --------------------------------------------------------------


// A static image shown whole: scaled down, aspect kept, when the control's
// rectangle (in dialog units, so it varies with the font) is smaller.
class ImageLabel : public QWidget {
public:
    ImageLabel(const QPixmap &pm, QWidget *parent) : QWidget(parent), pm_(pm) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (pm_.isNull())
            return;
        QSize size = pm_.size();
        // A smaller image keeps its size and is centred. A 200 by 100 image in a 100 by 100
        // control is drawn at 100 by 50, with 25 pixels free above and below.
        if (size.width() > width() || size.height() > height())
            size.scale(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(rect().center());
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(target, pm_);
    }

private:
    QPixmap pm_;
};

// *group is the radio group under construction. It belongs to the caller and carries over from one
// control to the next, so template order decides which buttons belong together.
QWidget *makeButton(HWND hwnd, HWND dlg, const CtlRes &r, QWidget *parent, QButtonGroup **group)
{
    const USHORT id = r.id;
    switch (r.kind) {
    case CtlKind::PushButton:
    case CtlKind::DefPushButton: {
        auto *b = new QPushButton(plat::mnemonicText(r.text), parent);
        b->setDefault(r.kind == CtlKind::DefPushButton);
        // Posted without notify, so Quiet does not hold back a command. The id is captured by
        // value and does not depend on the template entry.
        QObject::connect(b, &QPushButton::clicked, [dlg, id] {
            plat::postInput(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        });
        return b;
    }
    case CtlKind::RadioButton: {
        auto *b = new QRadioButton(plat::mnemonicText(r.text), parent);
        // A button group is exclusive by default, so each one started here lets the user check one
        // of its buttons. WS_GROUP starts a new one even directly after other radio buttons.
        if (!*group || (r.style & WS_GROUP))
            *group = new QButtonGroup(parent);
        (*group)->addButton(b);
        // clicked is emitted for a click but not for setChecked, so a button unchecked by its
        // group sends nothing.
        QObject::connect(b, &QRadioButton::clicked,
                         [hwnd] { notify(hwnd, BN_CLICKED, MPFROMHWND(hwnd)); });
        return b;
    }
    default: {
        auto *b = new QCheckBox(plat::mnemonicText(r.text), parent);
        QObject::connect(b, &QCheckBox::clicked,
                         [hwnd] { notify(hwnd, BN_CLICKED, MPFROMHWND(hwnd)); });
        return b;
    }
    }
}

QWidget *makeCombo(HWND hwnd, const CtlRes &r, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setEditable(r.kind == CtlKind::ComboBox);
    // One choice sends three codes, in this order. The signal also fires when code changes the
    // index, and those cases are kept silent by Quiet.
    QObject::connect(c, &QComboBox::currentIndexChanged, [hwnd] {
        notify(hwnd, CBN_LBSELECT, MPFROMHWND(hwnd));
        notify(hwnd, CBN_EFCHANGE, MPFROMHWND(hwnd));
        notify(hwnd, kCbnEnter, MPFROMHWND(hwnd));
    });
    // Typing does not have to change the index, so edits of the text field need their own
    // notification.
    if (c->isEditable())
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited,
                         [hwnd] { notify(hwnd, CBN_EFCHANGE, MPFROMHWND(hwnd)); });
    return c;
}

QWidget *makeWidget(HWND hwnd, HWND dlg, const CtlRes &r, QWidget *parent, QButtonGroup **group)
{
    switch (r.kind) {
    case CtlKind::PushButton:
    case CtlKind::DefPushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
        return makeButton(hwnd, dlg, r, parent, group);
    case CtlKind::EntryField: {
        auto *e = new QLineEdit(parent);
        e->setMaxLength(r.limit > 0 ? r.limit : 32);  // PM's default limit
        // textEdited is emitted for the user's edits, while textChanged would also report setText.
        QObject::connect(e, &QLineEdit::textEdited,
                         [hwnd] { notify(hwnd, EN_CHANGE, MPFROMHWND(hwnd)); });
        return e;
    }
    case CtlKind::ListBox: {
        auto *l = new ListBox(hwnd, parent);
        QObject::connect(l, &QListWidget::itemSelectionChanged,
                         [hwnd] { notify(hwnd, LN_SELECT, MPFROMHWND(hwnd)); });
        QObject::connect(l, &QListWidget::itemDoubleClicked,
                         [hwnd] { notify(hwnd, LN_ENTER, MPFROMHWND(hwnd)); });
        return l;
    }
    case CtlKind::DropDownList:
    case CtlKind::ComboBox:
        return makeCombo(hwnd, r, parent);
    case CtlKind::SpinButton: {
        auto *s = new SpinBox(hwnd, parent);
        QObject::connect(s, &QSpinBox::valueChanged, [hwnd] {
            notify(hwnd, SPBN_CHANGE, MPFROMHWND(hwnd));
            notify(hwnd, kSpbnEndSpin, MPFROMHWND(hwnd));
        });
        return s;
    }
    case CtlKind::Slider: {
        auto *s = new QSlider(Qt::Horizontal, parent);
        // limit is the number of positions, so 5 gives 0 to 4. A limit of 0 still leaves the
        // single position 0.
        s->setRange(0, std::max<int>(r.limit, 1) - 1);
        s->setPageStep(1);
        s->setTickPosition(QSlider::TicksBelow);
        s->setTickInterval(1);
        s->setTracking(false);  // report where the arm is let go, not every step of a drag
        QObject::connect(s, &QSlider::valueChanged,
                         [hwnd](int v) { notify(hwnd, SLN_CHANGE, MPFROMLONG(v)); });
        return s;
    }
    case CtlKind::ValueSet:
        return new ValueSet(hwnd, r.limit, parent);
    case CtlKind::Text:
    case CtlKind::TextRight:
    case CtlKind::TextCenter: {
        auto *l = new QLabel(QString::fromLatin1(r.text), parent);
        // Keeps a text that looks like markup from being rendered as rich text.
        l->setTextFormat(Qt::PlainText);
        Qt::Alignment h = r.kind == CtlKind::Text        ? Qt::AlignLeft
                          : r.kind == CtlKind::TextRight ? Qt::AlignRight
                                                         : Qt::AlignHCenter;
        l->setAlignment(h | Qt::AlignVCenter);
        return l;
    }
    case CtlKind::GroupBox:
        return new QGroupBox(QString::fromLatin1(r.text), parent);
    case CtlKind::Bitmap: {
        QPixmap pm;
        // A name without an image leaves the pixmap null, and ImageLabel then paints nothing.
        if (const char *const *xpm = ResFindImage(r.text))
            pm = QPixmap(xpm);
        return new ImageLabel(pm, parent);
    }
    }
    // createControls uses the result without a test, so a new kind of control needs its own case
    // above.
    return nullptr;
}

}  // namespace

namespace plat {

// Turns the "~" that marks a mnemonic into Qt's "&" and doubles a real ampersand so that it is
// displayed: "~Save & exit" becomes "&Save && exit".
QString mnemonicText(const std::string &text)
{
    QString s;
    for (char c : text) {
        if (c == '~')
            s += '&';
        else if (c == '&')
            s += "&&";
        else
            s += QChar::fromLatin1(c);
    }
    return s;
}

// Builds the controls in template order, which also sets the radio groups. Positions are in
// quarters of the average character width and eighths of the character height.
void createControls(HWND dlg, QWidget *parent, const DialogRes &res, const QFontMetrics &fm)
{
    const int cw = fm.averageCharWidth(), ch = fm.height();
    QButtonGroup *group = nullptr;
    // Collected and lowered after the loop, because a frame built later than its controls would
    // otherwise cover them.
    std::vector<QWidget *> groupBoxes;
    for (const CtlRes &r : res.controls) {
        if (r.kind != CtlKind::RadioButton && (r.style & WS_GROUP))
            group = nullptr;  // a group of radio buttons ends at the next group start
        // The window comes first because the widget's signal handlers capture its handle.
        HWND hwnd = create(WinKind::Control, dlg, dlg, r.id, controlProc);
        Window *w = find(hwnd);
        w->ctl = r.kind;
        w->style = r.style;
        w->limit = r.limit;
        w->text = r.text ? r.text : "";
        QWidget *wd = makeWidget(hwnd, dlg, r, parent, &group);
        w->widget = wd;
        // Multiplied before dividing to keep the fraction: x = 10 with 7-pixel characters gives 70
        // / 4 = 17, where 10 / 4 * 7 would give 14.
        wd->setGeometry(r.x * cw / 4, r.y * ch / 8, r.cx * cw / 4, r.cy * ch / 8);
        if (r.style & WS_DISABLED)
            wd->setEnabled(false);
        if (r.kind == CtlKind::GroupBox)
            groupBoxes.push_back(wd);
    }
    // Frames lie behind the controls they surround.
    for (QWidget *g : groupBoxes)
        g->lower();
}

// Sets the text without notifying the dialog. Kinds that show no text still store it and return
// TRUE.
BOOL setControlText(HWND hwnd, const char *text)
{
    Window *w = find(hwnd);
    if (!w || !w->widget)
        return FALSE;
    std::string t = text ? text : "";
    // Stored as given, with "~" marks and uncut, since controlText returns this copy for kinds
    // whose text the user cannot edit.
    w->text = t;
    Quiet quiet;
    QWidget *wd = w->widget;
    switch (w->ctl) {
    case CtlKind::PushButton:
    case CtlKind::DefPushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
        static_cast<QAbstractButton *>(wd)->setText(mnemonicText(t));
        break;
    case CtlKind::EntryField:
        static_cast<QLineEdit *>(wd)->setText(latin1(t));  // cut to the limit
        break;
    case CtlKind::Text:
    case CtlKind::TextRight:
    case CtlKind::TextCenter:
        static_cast<QLabel *>(wd)->setText(latin1(t));
        break;
    case CtlKind::GroupBox:
        static_cast<QGroupBox *>(wd)->setTitle(latin1(t));
        break;
    case CtlKind::DropDownList:
    case CtlKind::ComboBox: {
        auto *c = static_cast<QComboBox *>(wd);
        if (c->isEditable()) {
            c->setEditText(latin1(t));
        } else {
            // A list without an edit field can show just its own items. A text that is not among
            // them becomes the placeholder, visible while the index is -1.
            int i = c->findText(latin1(t));
            if (i < 0)
                c->setPlaceholderText(latin1(t));
            c->setCurrentIndex(i);
        }
        break;
    }
    default:
        break;
    }
    return TRUE;
}

std::string controlText(HWND hwnd)
{
    Window *w = find(hwnd);
    if (!w || !w->widget)
        return {};
    // Entry fields and combo boxes are read from the widget, because the user may have changed
    // them since the text was last set.
    switch (w->ctl) {
    case CtlKind::EntryField:
        return static_cast<QLineEdit *>(w->widget.data())->text().toLatin1().toStdString();
    case CtlKind::DropDownList:
    case CtlKind::ComboBox:
        return static_cast<QComboBox *>(w->widget.data())->currentText().toLatin1().toStdString();
    default:
        return w->text;
    }
}

}  // namespace plat
