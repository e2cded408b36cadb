#pragma once

#include "datafile/DataFilePair.h"
#include "datafile/GridTextFile.h"
#include "datafile/TextGrid.h"
#include "settings/Global.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Zentrix {

// A data file pair read aside: the sheet, its companion grid and the settings the companion
// carries. Nothing shown changes while it is read; the caller shows it, or drops it.
struct DataFilePair
{
    DataFilePair(int sheetCols, int configCols, int configRows);
    TextGrid sheet, config;
    TSettings settings;
};

// The data file of the pair named after fileName into pair.sheet; touches nothing but the pair,
// so it may run on another thread. progress as for LoadGridText (false cancels by ReadCancelled);
// stored is told of each row.
void ReadDataFile(const QString &fileName, DataFilePair &pair, const ReadProgress &progress = {},
                  const RowStored &stored = {});
// The companion of the pair into pair.config, and the settings it carries into pair.settings.
void ReadCompanionFile(const QString &fileName, DataFilePair &pair);

// The data file of a pair read on a thread of its own, its rows handed over as their stored
// records, in order, in batches (under a lock). Ending the object cancels a read still going and
// waits for its thread.
class DataFileRead
{
public:
    // Starts reading fileName into pair, which must outlive this object.
    DataFileRead(const QString &fileName, DataFilePair &pair);
    ~DataFileRead();
    DataFileRead(const DataFileRead &) = delete;
    DataFileRead &operator=(const DataFileRead &) = delete;

    // The records read by now, waiting a little for some. False once the read has ended and all
    // its rows were taken; the read's error, if any, is then thrown (ReadCancelled for a cancel).
    bool Take(std::vector<const char *> &out);
    // How far the read has come, 0 to 1.
    double Done() const { return m_done; }
    // Rows in the whole file, as its first megabyte or so foretells; 0 until known.
    qint64 ExpectedRows() const { return m_expected; }
    void Cancel() { m_cancel = true; }

private:
    void stored(const char *record);
    void flush();
    void finish(std::exception_ptr error);

    std::atomic<bool> m_cancel{false};
    std::atomic<double> m_done{0};
    std::atomic<qint64> m_expected{0};
    std::vector<const char *> m_batch; // the reading thread's own
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<const char *> m_ready;
    bool m_finished = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace Zentrix
