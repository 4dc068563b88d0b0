// The .xls reader over libfreexl, which reads the BIFF records of a compound file and
// gives each cell as a number, a text, or a date, date-time or time already told
// apart by the cell's number format (as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS", "HH:MM:SS").
// It gives a formula cell no value, so the results the workbook holds for the sheet's
// formulas are read from its records (XlsFormulaResults: a walk of the sheet's substream
// from its BOUNDSHEET's offset, through the compound-file reader) and laid over the
// library's grid, which grows where a formula stands past its last row or column. The
// library tells dates by their formats more narrowly than the .xlsx reader (a format of
// one part, "yyyy" or "hh", is a number to it) and writes the dates it tells otherwise
// (rounded to the second, an elapsed time as a time of day, a time alone on 01/01/1900),
// so the same walk gives the number of every plain cell whose format shows a date or a
// time, laid over the library's number or date, and the cell's text is made from it as
// the .xlsx reader makes it. Like the grid, the substream is walked twice, streamed:
// once for the last used row and column, once to hand over the rows.
// The library opens the file first, so a file it cannot read is refused with its reason.
// No office program is run.
//
// The library faults on some damaged files, so both run in a child process of its own:
//
//   child: freexl (cells) ─┬─▶ rows ─▶ pipe ('R' row | 'E' error text | 'D' done) ─▶ parent: sink
//          formula results ┘
//
// A child that dies before 'D' or 'E' makes the workbook's error, never the caller's crash.
#include <freexl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/office/SheetReaders.h"
#include "platform/office/WorksheetTable.h"
#include "platform/office/XlsFormulas.h"
#include "platform/os/WriteAll.h"
#include "platform/rtl/Exception.h"

namespace kv::office {

namespace {

std::string FreeXlReason(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "there is not enough memory";
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER: return "its text is not in the code page it declares";
    default: return "it is not a valid Excel 97-2003 workbook (code " + std::to_string(code) + ")";
    }
}

void Check(int code) {
    if (code != FREEXL_OK) throw Exception("The workbook cannot be read: " + FreeXlReason(code) + ".");
}

class XlsWorkbook {
public:
    explicit XlsWorkbook(const std::string& path) {
        int code = freexl_open(path.c_str(), &fHandle);
        if (code != FREEXL_OK) {
            freexl_close(fHandle);
            Check(code);
        }
    }
    ~XlsWorkbook() { freexl_close(fHandle); }
    XlsWorkbook(const XlsWorkbook&) = delete;
    XlsWorkbook& operator=(const XlsWorkbook&) = delete;

    const void* handle() const { return fHandle; }

private:
    const void* fHandle = nullptr;
};

bool IsNumber(const FreeXL_CellValue& cell) {
    return cell.type == FREEXL_CELL_INT || cell.type == FREEXL_CELL_DOUBLE;
}

// A cell of a number record: the library gives it as a number or as a date.
bool IsNumberOrDate(const FreeXL_CellValue& cell) {
    return IsNumber(cell) || cell.type == FREEXL_CELL_DATE || cell.type == FREEXL_CELL_DATETIME ||
           cell.type == FREEXL_CELL_TIME;
}

std::string CellText(const FreeXL_CellValue& cell, const TFormatSettings& fs) {
    switch (cell.type) {
    case FREEXL_CELL_INT: return NumberText(cell.value.int_value, NumberKind::Number, fs);
    case FREEXL_CELL_DOUBLE: return NumberText(cell.value.double_value, NumberKind::Number, fs);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: return cell.value.text_value ? cell.value.text_value : "";
    case FREEXL_CELL_DATE: return NumberText(ParseIsoDateTime(cell.value.text_value), NumberKind::Date, fs);
    case FREEXL_CELL_DATETIME:
        return NumberText(ParseIsoDateTime(cell.value.text_value), NumberKind::DateTime, fs);
    case FREEXL_CELL_TIME: return NumberText(ParseIsoDateTime(cell.value.text_value), NumberKind::Time, fs);
    default: return "";
    }
}

// Whether the cell shows anything: a number always does, so it is not written out to tell.
bool Shows(const FreeXL_CellValue& cell, const TFormatSettings& fs) {
    return IsNumber(cell) || !CellText(cell, fs).empty();
}

// The sheet to read of a workbook of `sheets` sheets.
unsigned SheetToRead(const std::string& path, SheetChoice which, unsigned sheets) {
    if (which == SheetChoice::First || sheets == 1) return 0;
    std::string why;
    try {
        const XlsWindow window = ReadXlsWindow(path);
        // Both list the sheets in the order of the workbook stream.
        if (window.sheets == sheets) return window.active;
        why = "its workbook stream lists " + std::to_string(window.sheets) + " sheets, the reader " +
              std::to_string(sheets);
    } catch (const Exception& e) {
        why = e.Message();
    }
    throw Exception("The workbook has " + std::to_string(sheets) +
                    " sheets and which of them is active cannot be told (" + why +
                    "). Save it with the sheet to import alone, or as .xlsx.");
}

// The name of sheet `index` as the library reads it.
std::string SheetName(const XlsWorkbook& book, unsigned index) {
    const char* name = nullptr;
    Check(freexl_get_worksheet_name(book.handle(), static_cast<unsigned short>(index), &name));
    return name ? name : "";
}

void ReadRows(const std::string& path, const TFormatSettings& fs, SheetChoice which, const RowSink& sink) {
    XlsWorkbook book(path);
    unsigned int info = 0;
    Check(freexl_get_info(book.handle(), FREEXL_BIFF_PASSWORD, &info));
    if (info != FREEXL_BIFF_PLAIN) throw Exception("The workbook cannot be read: it is password protected.");
    Check(freexl_get_info(book.handle(), FREEXL_BIFF_SHEET_COUNT, &info));
    if (info == 0) throw EWorkbookWithoutSheet();
    const unsigned sheet = SheetToRead(path, which, info);
    Check(freexl_select_active_worksheet(book.handle(), static_cast<unsigned short>(sheet)));
    unsigned int rows = 0;
    unsigned short columns = 0;
    Check(freexl_worksheet_dimensions(book.handle(), &rows, &columns));
    XlsFormulaResults formulas(path, sheet, info, SheetName(book, sheet));

    // The library gives a formula cell no value, so its text is the formula's alone.
    auto value = [&](unsigned int row, unsigned short column) {
        FreeXL_CellValue cell{};
        cell.type = FREEXL_CELL_NULL;
        if (row < rows && column < columns) Check(freexl_get_cell_value(book.handle(), row, column, &cell));
        return cell;
    };
    auto text = [&](unsigned int row, unsigned short column) { return CellText(value(row, column), fs); };
    unsigned int usedRows = 0;
    unsigned short usedColumns = 0;
    auto use = [&](unsigned int row, unsigned short column) {
        usedRows = std::max(usedRows, row + 1);
        usedColumns = std::max<unsigned short>(usedColumns, column + 1);
    };
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < columns; ++c)
            if (Shows(value(r, c), fs)) use(r, c);
    XlsFormulaResults::Result result;
    formulas.Rewind();
    while (formulas.Next(result))
        if (result.Shows()) use(result.row, result.column);

    // The results come in the order of the sheet's rows: a row is handed over once the
    // walk has passed it. A plain cell out of that order keeps the library's number
    // rather than refuse a sheet the library reads.
    std::vector<std::string> cells(usedColumns);
    unsigned int current = 0;
    auto fill = [&] {
        for (unsigned short c = 0; c < usedColumns; ++c) cells[c] = text(current, c);
    };
    auto handOverUpTo = [&](unsigned int row) {
        while (current < row && current < usedRows) {
            sink(cells);
            if (++current < usedRows) fill();
        }
    };
    if (usedRows > 0) fill();
    formulas.Rewind();
    while (formulas.Next(result)) {
        if (result.row >= usedRows || result.column >= usedColumns) continue;
        if (result.plain && (result.row < current || !IsNumberOrDate(value(result.row, result.column)))) continue;
        if (result.row < current)
            Damaged("the formula in row " + std::to_string(result.row + 1) + " stands after the cells of row " +
                    std::to_string(current + 1));
        handOverUpTo(result.row);
        cells[result.column] = formulas.Text(result, fs);
    }
    handOverUpTo(usedRows);
}

// The child's end of the pipe: each message is a type byte and length-prefixed texts.
class PipeWriter {
public:
    explicit PipeWriter(int fd) : fFd(fd) {}
    void Row(const std::vector<std::string>& cells) {
        Put("R");
        Count(cells.size());
        for (const auto& cell : cells) Text(cell);
    }
    void Error(const std::string& message) {
        Put("E");
        Text(message);
    }
    void Done() { Put("D"); }

private:
    void Count(std::size_t n) {
        std::uint32_t value = static_cast<std::uint32_t>(n);
        Put(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
    }
    void Text(const std::string& text) {
        Count(text.size());
        Put(text);
    }
    void Put(std::string_view bytes) {
        if (os::WriteAll(fFd, bytes) != 0) _exit(1);
    }
    int fFd;
};

// The parent's end; `ok` turns false when the pipe ends early.
class PipeReader {
public:
    explicit PipeReader(int fd) : fFd(fd) {}
    bool Get(char* out, std::size_t size) {
        while (size > 0) {
            if (fPos == fEnd) {
                ssize_t n = read(fFd, fBuffer, sizeof fBuffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                fPos = 0, fEnd = static_cast<std::size_t>(n);
            }
            std::size_t take = std::min(size, fEnd - fPos);
            std::memcpy(out, fBuffer + fPos, take);
            fPos += take, out += take, size -= take;
        }
        return true;
    }
    bool Count(std::size_t& n) {
        std::uint32_t value = 0;
        if (!Get(reinterpret_cast<char*>(&value), sizeof value)) return false;
        n = value;
        return true;
    }
    bool Text(std::string& text) {
        std::size_t size = 0;
        if (!Count(size)) return false;
        text.resize(size);
        return Get(text.data(), size);
    }

private:
    int fFd;
    char fBuffer[65536];
    std::size_t fPos = 0, fEnd = 0;
};

struct FileDescriptor {
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor() { close(fd); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

// Owns the child until it has ended, also when the parent's sink fails.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : fPid(pid) {}
    ~ChildProcess() {
        if (fPid > 0) {
            kill(fPid, SIGKILL);
            Wait();
        }
    }
    int Wait() {
        int status = 0;
        while (waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
        }
        fPid = -1;
        return status;
    }

private:
    pid_t fPid;
};

[[noreturn]] void ChildEnded(int status) {
    std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit code " + std::to_string(WEXITSTATUS(status));
    Damaged("the reader of the .xls file stopped on it (" + how + ")");
}

}  // namespace

void ReadXlsSheet(const std::string& path, const TFormatSettings& fs, SheetChoice which, const RowSink& sink) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw Exception(std::string("The workbook cannot be read: ") + std::strerror(errno) + ".");
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        close(fds[0]);
        close(fds[1]);
        throw Exception(std::string("The workbook cannot be read: ") + std::strerror(error) + ".");
    }
    if (pid == 0) {
        close(fds[0]);
        PipeWriter out(fds[1]);
        try {
            ReadRows(path, fs, which, [&](const std::vector<std::string>& cells) { out.Row(cells); });
            out.Done();
        } catch (const std::exception& e) {
            out.Error(e.what());
        }
        _exit(0);
    }
    close(fds[1]);
    FileDescriptor readEnd(fds[0]);
    ChildProcess child(pid);
    PipeReader in(readEnd.fd);
    std::vector<std::string> cells;
    char type = 0;
    while (in.Get(&type, 1) && type == 'R') {
        std::size_t count = 0;
        bool complete = in.Count(count);
        cells.resize(complete ? count : 0);
        for (auto& cell : cells) complete = complete && in.Text(cell);
        if (!complete) break;
        sink(cells);
    }
    std::string message;
    if (type == 'E' && in.Text(message)) throw Exception(message);
    int status = child.Wait();
    if (type != 'D') ChildEnded(status);
}

}  // namespace kv::office
