// Print jobs through CUPS: the default destination is the default print
// device, a job's document goes to it when the job ends.  Raw bytes go as
// they are and CUPS types them (plain text to its text filter, a printer
// language straight to the printer); a drawn page goes as a PNG image.
#include "platform/gpi_internal.h"
#include "platform/pmtest.h"
#include "platform/print.h"

#include <QBuffer>

#include <cups/cups.h>

#include <cstdio>
#include <cstring>

namespace {

bool inMemory;
const char kMemoryDevice[] = "memory";

// The record of the open job in memory; a test may have taken the records
// away meanwhile, so the job then starts a new one.
pmtest::SpooledJob &record(const plat::PrintJob &job)
{
    auto &jobs = pmtest::spooledJobs();
    if (jobs.empty() || jobs.back().ended)
        jobs.push_back({job.device, job.title, "", "", false});
    return jobs.back();
}

bool submit(const plat::PrintJob &job, const char *format, const std::string &doc)
{
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, job.device.c_str(), nullptr);
    if (!dest)
        return false;
    cups_dinfo_t *info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    bool ok = false;
    int id = 0;
    const char *title = job.title.empty() ? "corvane" : job.title.c_str();
    if (info && cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &id, title, 0, nullptr) == IPP_STATUS_OK &&
        cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, id, title, format, 0, nullptr, 1) ==
            HTTP_STATUS_CONTINUE) {
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, doc.data(), doc.size());
        ok = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info) == IPP_STATUS_OK;
    }
    if (!ok)
        fprintf(stderr, "corvane: printing on %s failed: %s\n", job.device.c_str(), cupsLastErrorString());
    cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
    return ok;
}

std::string png(HBITMAP page)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (plat::Bitmap *b = plat::findBitmap(page))
        b->image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The document ends: a drawn page as an image, otherwise the raw bytes.
void end_document(plat::Dc &dc)
{
    plat::PrintJob &job = *dc.job;
    job.ended = true;
    const char *format = dc.page ? "image/png" : CUPS_FORMAT_AUTO;
    std::string doc = dc.page ? png(dc.page) : job.data;
    if (inMemory) {
        pmtest::SpooledJob &r = record(job);
        r.format = format;
        if (dc.page)
            r.data = doc;
        r.ended = true;
        return;
    }
    if (!doc.empty())
        submit(job, format, doc);
}

}  // namespace

namespace plat {

std::unique_ptr<PrintJob> openPrintJob(const char *device)
{
    if (!inMemory || strcmp(device, kMemoryDevice) != 0) {
        cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, device, nullptr);
        if (!dest)
            return nullptr;
        cupsFreeDests(1, dest);
    }
    auto job = std::make_unique<PrintJob>();
    job->device = device;
    return job;
}

HBITMAP createPrinterPage(LONG cx, LONG cy)
{
    BITMAPINFOHEADER2 info{sizeof info, (ULONG)cx, (ULONG)cy, 1, 1};
    HBITMAP h = GpiCreateBitmap(0, &info, 0, nullptr, nullptr);
    if (Bitmap *b = findBitmap(h))
        b->image.setColorTable({qRgb(0xFF, 0xFF, 0xFF), qRgb(0, 0, 0)});  // set pels are ink
    return h;
}

}  // namespace plat

using namespace plat;

BOOL SplQueryDefaultDevice(PRDEVINFO *info)
{
    if (!info)
        return FALSE;
    if (inMemory) {
        snprintf(info->szLogAddress, sizeof info->szLogAddress, "%s", kMemoryDevice);
        snprintf(info->szDriverName, sizeof info->szDriverName, "%s", "Memory.Spool");
        return TRUE;
    }
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest)
        return FALSE;
    const char *model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
    snprintf(info->szLogAddress, sizeof info->szLogAddress, "%s", dest->name);
    snprintf(info->szDriverName, sizeof info->szDriverName, "%s", model ? model : "");
    cupsFreeDests(1, dest);
    return TRUE;
}

LONG DevEscape(HDC hdc, LONG code, LONG inCount, const void *in, LONG *, void *)
{
    Dc *dc = findDc(hdc);
    if (!dc || !dc->job || inCount < 0 || (inCount > 0 && !in))
        return DEV_ERROR;
    PrintJob &job = *dc->job;
    const char *bytes = static_cast<const char *>(in);
    switch (code) {
    case DEVESC_STARTDOC:
        if (job.started)
            return DEV_ERROR;
        job.started = true;
        job.title.assign(bytes, (size_t)inCount);
        if (inMemory)
            record(job);
        return DEV_OK;
    case DEVESC_RAWDATA:
        if (!job.started || job.ended)
            return DEV_ERROR;
        job.data.append(bytes, (size_t)inCount);
        if (inMemory)
            record(job).data.append(bytes, (size_t)inCount);
        return DEV_OK;
    case DEVESC_NEWFRAME:
        return job.started && !job.ended ? DEV_OK : DEV_ERROR;
    case DEVESC_ENDDOC:
        if (!job.started || job.ended)
            return DEV_ERROR;
        end_document(*dc);
        return DEV_OK;
    default:
        return DEV_ERROR;
    }
}

namespace pmtest {

void spoolInMemory(bool on)
{
    inMemory = on;
}

std::vector<SpooledJob> &spooledJobs()
{
    static std::vector<SpooledJob> jobs;
    return jobs;
}

}  // namespace pmtest
