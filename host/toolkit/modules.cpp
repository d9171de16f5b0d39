// Reading `zint --dump` output into module matrices.
#include "modules.h"

#include <cmath>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the zint program, turns its hexadecimal dump into a grid of dark and light modules, and
// gives each row a height in module widths. modules_from_zint ties the steps together:
// toolkit_run_command collects the output, modules_parse_dump fills the grid with rows of height
// 1, and modules_set_default_heights then replaces those heights by symbol type. That order
// matters, because the heights depend on the row count and, for one composite kind, on the cells
// themselves. Failures come back as false or -1, with text where a reason is known.
extern char **environ;

double SymbolModules::height() const {
    // Hexagon rows interlock, so their pitches do not add up to the full height: the row centres
    // span (rows - 1) * 0.866, and one whole hexagon of height 1.155 covers the two outer halves.
    // 33 rows give 27.713 + 1.155 = 28.868.
    if (hexagonal && rows > 0) {
        return (rows - 1) * std::sqrt(3.0) / 2 + 2 / std::sqrt(3.0);
    }
    double h = 0;
    for (double r : rowHeights) {
        h += r;
    }
    return h;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Each hexadecimal digit gives four modules, 1 meaning dark. `out` is written only after the last
// check has passed, so a failure leaves it unchanged. A positive `width` fixes the column count;
// otherwise it is found from the dark modules. The hexagonal flag is not touched here.
bool modules_parse_dump(const std::string &text, SymbolModules &out, std::string &err, int width) {
    std::vector<std::vector<uint8_t>> rows;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        // For a last line without a newline this steps past the end of the text, which ends the
        // loop.
        pos = end + 1;
        ++lineNo;
        std::vector<uint8_t> bits;
        bool any = false;
        for (char c : line) {
            if (c == ' ' || c == '\t' || c == '\r') {
                continue;
            }
            int v = hex_value(c);
            if (v < 0) {
                err = "dump line " + std::to_string(lineNo) + ": unexpected character '" +
                      std::string(1, c) + "'";
                return false;
            }
            any = true;
            // The high bit is the leftmost module: 'A' becomes dark, light, dark, light.
            for (int b = 3; b >= 0; --b) {
                bits.push_back(static_cast<uint8_t>((v >> b) & 1));
            }
        }
        // Blank lines make no row, yet they still count in the line numbers of messages.
        if (any) {
            rows.push_back(std::move(bits));
        }
    }
    if (rows.empty()) {
        err = "dump holds no module rows";
        return false;
    }
    size_t maxCols = 0;
    for (const auto &r : rows) {
        maxCols = std::max(maxCols, r.size());
    }
    // These bounds also keep the conversions of rows and columns to int in range.
    if (rows.size() > 100000 || maxCols > 400000) {
        err = "dump is too large";
        return false;
    }
    size_t cols = maxCols;
    // Giving the width keeps columns that trimming would drop, for instance a true last column
    // that is light in each row.
    if (width > 0) {
        if (static_cast<size_t>(width) > maxCols) {
            err = "width " + std::to_string(width) + " exceeds the " + std::to_string(maxCols) +
                  " modules of the dump";
            return false;
        }
        cols = static_cast<size_t>(width);
    } else {
        // Drop the padding: trailing columns light in every row.
        while (cols > 0) {
            bool darkSeen = false;
            for (const auto &r : rows) {
                // Rows may differ in length; a row too short for this column counts as light
                // there. A 21-module symbol dumped as 6 digits has 24 columns, and the last three
                // go if they are light throughout.
                if (cols - 1 < r.size() && r[cols - 1]) {
                    darkSeen = true;
                    break;
                }
            }
            if (darkSeen) {
                break;
            }
            --cols;
        }
        if (cols == 0) {
            err = "dump holds no dark module";
            return false;
        }
    }
    out.cols = static_cast<int>(cols);
    out.rows = static_cast<int>(rows.size());
    // Starting from zero leaves the missing end of a short row light.
    out.cells.assign(cols * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < cols && x < rows[y].size(); ++x) {
            out.cells[y * cols + x] = rows[y][x];
        }
    }
    out.rowHeights.assign(rows.size(), 1.0);
    return true;
}

namespace {
// Groups symbologies by how their row heights are set in modules_set_default_heights. Matrix
// doubles as the answer for a type that is not in the table.
enum class ZintKind {
    Matrix,
    Pdf417,
    MicroPdf,
    StackedLinear,
    DataBarStacked,
    DataBarOmniStacked,
    Composite,
    Postal2,
    Postal3,
    TwoTrack,
    Maxi,
    DataBarExpandedStacked,
    CompositeStacked,
    CompositeOmniStacked,
    CompositeExpandedStacked
};

struct ZintTypeInfo {
    // Must be upper case and without the "BARCODE_" prefix, because zint_kind brings the given
    // type into that form before comparing.
    const char *name;
    int number;
    ZintKind kind;
};

// The multi-row symbologies whose rows are taller than one module. Every
// other multi-row dump is a matrix symbol with square modules.
constexpr ZintTypeInfo kZintTypes[] = {
    {"MAXICODE", 57, ZintKind::Maxi},
    {"PDF417", 55, ZintKind::Pdf417},
    {"PDF417COMP", 56, ZintKind::Pdf417},
    {"HIBC_PDF", 106, ZintKind::Pdf417},
    {"MICROPDF417", 84, ZintKind::MicroPdf},
    {"HIBC_MICPDF", 108, ZintKind::MicroPdf},
    {"CODE16K", 23, ZintKind::StackedLinear},
    {"CODE49", 24, ZintKind::StackedLinear},
    {"CODABLOCKF", 74, ZintKind::StackedLinear},
    {"HIBC_BLOCKF", 110, ZintKind::StackedLinear},
    {"DBAR_STK", 79, ZintKind::DataBarStacked},
    {"DBAR_OMNSTK", 80, ZintKind::DataBarOmniStacked},
    {"DBAR_EXPSTK", 81, ZintKind::DataBarExpandedStacked},
    {"EANX_CC", 130, ZintKind::Composite},
    {"GS1_128_CC", 131, ZintKind::Composite},
    {"DBAR_OMN_CC", 132, ZintKind::Composite},
    {"DBAR_LTD_CC", 133, ZintKind::Composite},
    {"DBAR_EXP_CC", 134, ZintKind::Composite},
    {"UPCA_CC", 135, ZintKind::Composite},
    {"UPCE_CC", 136, ZintKind::Composite},
    {"DBAR_STK_CC", 137, ZintKind::CompositeStacked},
    {"DBAR_OMNSTK_CC", 138, ZintKind::CompositeOmniStacked},
    {"DBAR_EXPSTK_CC", 139, ZintKind::CompositeExpandedStacked},
    {"POSTNET", 40, ZintKind::Postal2},
    {"PLANET", 82, ZintKind::Postal2},
    {"CEPNET", 54, ZintKind::Postal2},
    {"RM4SCC", 70, ZintKind::Postal3},
    {"KIX", 90, ZintKind::Postal3},
    {"AUSPOST", 63, ZintKind::Postal3},
    {"AUSREPLY", 66, ZintKind::Postal3},
    {"AUSROUTE", 67, ZintKind::Postal3},
    {"AUSREDIRECT", 68, ZintKind::Postal3},
    {"USPS_IMAIL", 85, ZintKind::Postal3},
    {"JAPANPOST", 76, ZintKind::Postal3},
    {"DAFT", 93, ZintKind::Postal3},
    {"MAILMARK", 121, ZintKind::Postal3},
    {"PHARMA_TWO", 53, ZintKind::TwoTrack},
};

// Accepts a name in either case, with or without its prefix, or a number: "barcode_pdf417" and
// "55" both give Pdf417. Numbers are compared as text, so "055" matches nothing and falls back to
// Matrix.
ZintKind zint_kind(const std::string &type) {
    std::string t;
    // The cast keeps negative char values away from toupper, for which they are undefined.
    for (char c : type) {
        t.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (t.rfind("BARCODE_", 0) == 0) {
        t = t.substr(8);
    }
    for (const auto &info : kZintTypes) {
        if (t == info.name || t == std::to_string(info.number)) {
            return info.kind;
        }
    }
    return ZintKind::Matrix;
}
} // namespace

namespace {
// A row whose modules alternate dark and light, one module each, from its
// first dark module to its last (the middle separator row between two rows
// of an Expanded Stacked symbol).
bool alternatingRow(const SymbolModules &m, int row) {
    int first = -1, last = -1;
    for (int c = 0; c < m.cols; ++c) {
        if (m.dark(c, row)) {
            first = first < 0 ? c : first;
            last = c;
        }
    }
    // At least 21 columns are required from first to last dark module, so a few isolated modules
    // do not pass as a separator.
    if (first < 0 || last - first < 20) {
        return false;
    }
    for (int c = first; c <= last; ++c) {
        // Even distances from the first dark module must be dark and odd ones light. With first =
        // 3 and last = 23, columns 3, 5 and so on up to 23 are dark and those between are light.
        if (m.dark(c, row) != ((c - first) % 2 == 0)) {
            return false;
        }
    }
    return true;
}
} // namespace

// Call it after the cells and row count are in place. The first rule that fits wins: hexagonal
// symbol, single row, the caller's fixed row height, then the type. A fixed row height therefore
// changes neither a hexagonal symbol nor a single-row one.
void modules_set_default_heights(SymbolModules &m, const std::string &type,
                                 const ZintOptions &opts) {
    m.rowHeights.assign(static_cast<size_t>(m.rows), 1.0);
    // Assigned in both directions, so a reused object does not keep the flag from an earlier
    // symbol.
    m.hexagonal = zint_kind(type) == ZintKind::Maxi && m.rows > 1;
    if (m.hexagonal) {
        m.rowHeights.assign(static_cast<size_t>(m.rows), std::sqrt(3.0) / 2);
        return;
    }
    if (m.rows == 1) {
        m.rowHeights[0] = opts.linearHeight;
        return;
    }
    if (opts.rowHeight > 0) {
        m.rowHeights.assign(static_cast<size_t>(m.rows), opts.rowHeight);
        return;
    }
    // Applies only when the row count matches exactly; otherwise the rows keep the height 1 given
    // at the top.
    auto set = [&](std::initializer_list<double> h) {
        if (h.size() == static_cast<size_t>(m.rows)) {
            m.rowHeights.assign(h);
        }
    };
    // The last rows (a stacked linear component under a 2D one).
    auto setLast = [&](std::initializer_list<double> h) {
        // Strictly fewer, so at least one 2D row must remain above. On a 10-row symbol {5, 1, 7}
        // lands on rows 7, 8 and 9, replacing the linear height put in the last row.
        if (h.size() < static_cast<size_t>(m.rows)) {
            std::copy(h.begin(), h.end(),
                      m.rowHeights.end() - static_cast<std::ptrdiff_t>(h.size()));
        }
    };
    switch (zint_kind(type)) {
    case ZintKind::Matrix:
        break;
    case ZintKind::Pdf417:
        m.rowHeights.assign(static_cast<size_t>(m.rows), 3.0);
        break;
    case ZintKind::MicroPdf:
        m.rowHeights.assign(static_cast<size_t>(m.rows), 2.0);
        break;
    case ZintKind::StackedLinear:
        m.rowHeights.assign(static_cast<size_t>(m.rows), 10.0);
        break;
    case ZintKind::DataBarStacked:
        set({5, 1, 7});
        break;
    // Two 33-module data rows around three separators, 69 modules in total.
    case ZintKind::DataBarOmniStacked:
        set({33, 1, 1, 1, 33});
        break;
    case ZintKind::Composite:
    case ZintKind::CompositeStacked:
    case ZintKind::CompositeOmniStacked:
    case ZintKind::CompositeExpandedStacked:
        // Every row above the linear component is drawn two modules high,
        // the separator row just above it too; the linear component in the
        // last row gets the linear height. zint draws that separator one
        // module high below a GS1-128 or DataBar component's 2D part (two
        // below UPC/EAN's, and CC-C's rows three): the rate tables' floors
        // were measured with these heights.
        for (int r = 0; r < m.rows; ++r) {
            m.rowHeights[static_cast<size_t>(r)] = 2.0;
        }
        // The floor of 2 keeps the linear row from being lower than the rows above it when a small
        // linear height is asked for.
        m.rowHeights.back() = std::max(2.0, opts.linearHeight);
        if (zint_kind(type) == ZintKind::CompositeStacked) {
            // A Stacked linear component keeps the heights it has alone.
            setLast({5, 1, 7});
        } else if (zint_kind(type) == ZintKind::CompositeOmniStacked) {
            setLast({33, 1, 1, 1, 33});
        } else if (zint_kind(type) == ZintKind::CompositeExpandedStacked) {
            // Every row of an Expanded Stacked linear component is as tall
            // as the last: from the bottom, a data row, then three
            // one-module separator rows (the middle one alternating) before
            // the data row above.
            for (int r = m.rows - 1; r >= 4 && alternatingRow(m, r - 2); r -= 4) {
                // With 20 rows, r starts at 19: row 17 must alternate, rows 16 to 18 become 1 high
                // and row 15 gets the data height. The next round tests row 13, and the walk ends
                // at the first row that does not alternate, so the 2D part keeps its height of 2.
                for (int k = 1; k <= 3; ++k) {
                    m.rowHeights[static_cast<size_t>(r - k)] = 1.0;
                }
                m.rowHeights[static_cast<size_t>(r - 4)] = m.rowHeights.back();
            }
        }
        break;
    // The heights apply only to a dump of exactly two rows and add up to 6 modules.
    case ZintKind::Postal2:
        set({3.5, 2.5});
        break;
    // Three rows, 8 modules in total, with the middle one the lowest.
    case ZintKind::Postal3:
        set({3, 2, 3});
        break;
    case ZintKind::TwoTrack:
        set({4, 4});
        break;
    case ZintKind::Maxi:
        break;
    case ZintKind::DataBarExpandedStacked:
        // Data rows with three one-module separator rows between each two;
        // every data row is as tall as the linear height.
        for (int r = 0; r < m.rows; ++r) {
            // With 9 rows, rows 0, 4 and 8 are data and the six between them are separators.
            m.rowHeights[static_cast<size_t>(r)] = r % 4 == 0 ? opts.linearHeight : 1.0;
        }
        break;
    }
}

// Runs argv[0], searched in PATH, without a shell. Returns the exit status, or -1 if the program
// could not be started or waited for, or did not exit normally. Output is appended to both
// strings, so the caller should pass them empty.
int toolkit_run_command(const std::vector<std::string> &argv, std::string &out,
                        std::string &errText) {
    if (argv.empty()) {
        return -1;
    }
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0) {
        return -1;
    }
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Input comes from /dev/null, so a child that reads it meets the end at once instead of
    // waiting on the caller's terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    posix_spawn_file_actions_addclose(&fa, errPipe[0]);
    std::vector<char *> args;
    for (const auto &a : argv) {
        // The pointers refer to the strings in `argv`, which stay unchanged during the call.
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write ends; while it held them, the reads below would never see the
    // end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        // posix_spawnp returns its error number, so rc is used here and not errno.
        errText = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        // Both pipes are watched together. Draining one to its end first could leave the child
        // blocked on the other once that pipe is full, with neither side moving.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read, since buffered output may remain; the pipe is closed
            // only when the read gives 0 or a real error.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? out : errText).append(buf, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    // poll skips negative descriptors, so the other pipe can go on alone in the
                    // same array.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    // Pipes still open after a poll failure are closed before waiting; otherwise the child could
    // block on a full pipe while waitpid waits for it.
    for (auto &f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A child ended by a signal has no exit status and counts as a failure.
    return -1;
}

bool modules_from_zint(const std::string &type, const std::string &data, SymbolModules &out,
                       std::string &err, const ZintOptions &opts) {
    // Type and data are separate arguments, so spaces and quotes in them reach zint unchanged. The
    // extra arguments come last.
    std::vector<std::string> argv = {"zint", "-b", type, "--dump", "-d", data};
    argv.insert(argv.end(), opts.extraArgs.begin(), opts.extraArgs.end());
    std::string text;
    std::string errText;
    int rc = toolkit_run_command(argv, text, errText);
    // Trailing line ends are cut so that the error stays a one-line message.
    while (!errText.empty() && (errText.back() == '\n' || errText.back() == '\r')) {
        errText.pop_back();
    }
    if (rc != 0) {
        // The fixed text serves a negative result that came with no message; a failed start brings
        // its own reason and takes the other form.
        err = rc < 0 && errText.empty() ? "cannot run zint (is it installed?)" : "zint: " + errText;
        return false;
    }
    if (!modules_parse_dump(text, out, err)) {
        err = "zint output: " + err;
        return false;
    }
    // Parsing has set each row to height 1, so this has to come after it.
    modules_set_default_heights(out, type, opts);
    return true;
}
