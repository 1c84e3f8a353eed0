// The test seam's store of queued answers and its readers.
#include "platform/pmtest.h"

#include "platform/frame.h"
#include "platform/internal.h"

#include <deque>
#include <map>

namespace {

// Tests fill these stores through pmtest and the plat::seam functions drain them; each entry
// serves once, so an unused one waits for a later dialog.
std::deque<ULONG> boxAnswers;
std::deque<std::vector<std::string>> fileAnswers;
std::multimap<ULONG, std::function<void(HWND)>> dialogHooks;

}  // namespace

namespace pmtest {

void answerMessageBox(ULONG mbid)
{
    boxAnswers.push_back(mbid);
}

std::vector<ShownBox> &shownMessageBoxes()
{
    static std::vector<ShownBox> shown;
    return shown;
}

void answerFileDlg(std::vector<std::string> paths)
{
    fileAnswers.push_back(std::move(paths));
}

std::vector<ShownFileDlg> &shownFileDlgs()
{
    static std::vector<ShownFileDlg> shown;
    return shown;
}

void onDialog(ULONG templateId, std::function<void(HWND)> fn)
{
    dialogHooks.emplace(templateId, std::move(fn));
}

std::string text(HWND hwnd)
{
    // Starts empty so that a query writing nothing yields an empty string; longer text is limited
    // by the buffer.
    char buf[1024] = "";
    WinQueryWindowText(hwnd, sizeof buf, buf);
    return buf;
}

Pixels pixels(HWND hwnd)
{
    Pixels p;
    QImage *img = plat::surface(hwnd);
    if (!img)
        return p;
    p.width = img->width();
    p.height = img->height();
    p.index.resize((size_t)p.width * p.height);
    // Copied row by row because QImage pads scan lines to four bytes: at 8 bits per pel, width 10
    // occupies 12 bytes there but 10 in index.
    for (int y = 0; y < p.height; ++y)
        memcpy(&p.index[(size_t)y * p.width], img->constScanLine(y), (size_t)p.width);
    return p;
}

void expose(HWND hwnd)
{
    plat::Window *w = plat::find(hwnd);
    // update() only schedules the paint, so screenPaints can't rise until Qt's events are
    // processed.
    if (w && w->widget)
        w->widget->update();
}

int screenPaints(HWND hwnd)
{
    plat::Window *w = plat::find(hwnd);
    return w ? w->screenPaints : 0;
}

std::vector<std::pair<ULONG, ULONG>> &beeps()
{
    static std::vector<std::pair<ULONG, ULONG>> b;
    return b;
}

}  // namespace pmtest

namespace plat::seam {

bool takeMessageBoxAnswer(ULONG *mbid)
{
    if (boxAnswers.empty())
        return false;
    *mbid = boxAnswers.front();
    boxAnswers.pop_front();
    return true;
}

bool takeFileDlgAnswer(std::vector<std::string> *paths)
{
    // False means nothing is queued; a queued empty list still returns true, as Cancel.
    if (fileAnswers.empty())
        return false;
    *paths = std::move(fileAnswers.front());
    fileAnswers.pop_front();
    return true;
}

void dialogInitialized(HWND dlg, ULONG templateId)
{
    auto it = dialogHooks.find(templateId);
    if (it == dialogHooks.end())
        return;
    // Moved out and erased before the call, so fn can register hooks or open the same template
    // again without rerunning itself.
    auto fn = std::move(it->second);
    dialogHooks.erase(it);
    fn(dlg);
}

}  // namespace plat::seam
