// A stand-in for ffmpeg that the tests use for the faults the real one will not produce on
// demand. It does no media work; it follows a scenario.
//
// Environment:
//   KIRIMO_FAKE_SCENARIO       path of a scenario file
//   KIRIMO_FAKE_SCENARIO_TEXT  the scenario text itself; used instead of the file when set
//   KIRIMO_FAKE_LOG            when set, every run appends one line to this file: its arguments
//                              (without the program name) joined by tab characters
//
// Scenario: sections, each a header line "[name]" followed by one action a line. Blank lines
// and lines that begin with '#' are ignored. A run looks at its arguments to learn its kind:
//   inspect   "-nostdin" and "-i" and no "-c:v" (the inspection of an input)
//   verify    the same, of a file whose name ends in ".kirimo-part" (the reading of a result)
//   encode    "-c:v" and "-progress" (an encode attempt of a job)
//   pass1     an encode with "-pass 1" (the analysis of two passes, no result file); it runs
//             the first section of "pass1:codec" and "pass1", else that of an encode
//   probe     "-c:v" without "-progress" (an encoder test)
//   encoders  "-encoders" (the list of encoders); without a section of its own ("encoders" or
//             "default") it lists h264_nvenc, h264_qsv, h264_amf, h264_mf and libx264
//   other     anything else
// and its codec, the value after the first "-c:v" (h264_nvenc, h264_qsv, h264_amf, libx264), and
// its audio, the value after the first "-c:a" (copy, aac). It runs the first section that
// exists of "kind:codec:audio", "kind:codec", "codec", "kind" and "default"; with none of them
// it exits 0 at once. A run that reaches the end of its section exits 0.
//
// Actions (TEXT may use the escapes \r \n \t \\):
//   err TEXT         writes TEXT and a line feed to standard error
//   raw TEXT         writes TEXT to standard error as it stands, no line end added
//   empty N          makes N writes of no bytes to standard error with the system's own call
//                    (WriteFile on Windows, where such a write completes the reader's read)
//   lines N TEXT     writes N lines "TEXT 1" .. "TEXT N" to standard error, each with a line feed
//                    (in pieces of about 64 KiB)
//   flood N          writes N bytes 'x' to standard error in 64 KiB pieces, no line end
//   longlines N SIZE writes N lines of SIZE bytes 'x' to standard error, each with a line feed
//   progress US      writes "out_time_us=US" and "progress=continue" lines to standard error
//   advance F S N MS writes N reports "frame=", "out_time_us=" (F, F+S, ...) and "progress=",
//                    MS milliseconds apart
//   closestdin       as the first action of a run: closes standard input unread, so that
//                    writing to it fails
//   errfile PATH     copies a file to standard error
//   frames N R G B   writes N raw 480x270 RGB24 frames of one colour to standard output
//   stdout N         writes N zero bytes to standard output
//   out TEXT         writes TEXT and a line feed to standard output
//   output N         writes N bytes to the output file, the argument just before the last
//                    "-map"; the first output action of a run truncates it, later ones append
//   waitfile PATH    waits until a file exists at PATH
//   rmoutput         removes the output file, as a user deleting it during the run would
//   sleep MS         sleeps MS milliseconds
//   waitq            waits until a "q" arrives on standard input (or standard input ends)
//   hang             never ends by itself and ignores standard input
//   logstdin         appends "stdin:" and every byte read from standard input so far to the log
//   crash            raises SIGSEGV (Windows: ends with the access violation's code)
//   abort            calls abort()
//   exit N           exits with code N
//   ifarg ARG        goes on only when ARG is one of the run's arguments; else exits 0 here
// Every write is flushed at once, so each action reaches the reader as its own piece.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int FrameWidth = 480;
constexpr int FrameHeight = 270;

struct StdinState
{
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    bool ended = false;
};

StdinState &stdinState()
{
    static StdinState state;
    return state;
}

void readStdin()
{
    StdinState &state = stdinState();
    for (;;) {
        const int c = std::fgetc(stdin);
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (c == EOF) {
            state.ended = true;
            state.changed.notify_all();
            return;
        }
        state.bytes.push_back(char(c));
        state.changed.notify_all();
    }
}

[[noreturn]] void finish(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // The stdin reader may still be blocked; skip destructors that would wait for it.
    std::_Exit(code);
}

std::string unescape(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        switch (text[++i]) {
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        default:
            out.push_back(text[i]);
            break;
        }
    }
    return out;
}

// Paths, arguments and environment values are UTF-8 inside; on Windows the narrow C library
// would see them in the ANSI code page, which cannot spell every name.
#ifdef _WIN32
std::wstring wide(const std::string &text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(std::size_t(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], size);
    out.resize(out.size() - 1);
    return out;
}

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}
#endif

// Whether the environment variable is set; its value goes to value.
bool environment(const char *name, std::string *value)
{
#ifdef _WIN32
    const wchar_t *found = _wgetenv(wide(name).c_str());
    if (found)
        *value = utf8(found);
#else
    const char *found = std::getenv(name);
    if (found)
        *value = found;
#endif
    return found != nullptr;
}

std::FILE *openFile(const std::string &path, const char *mode)
{
#ifdef _WIN32
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

void removeFile(const std::string &path)
{
#ifdef _WIN32
    _wremove(wide(path).c_str());
#else
    std::remove(path.c_str());
#endif
}

std::string readFile(const std::string &path)
{
    std::string bytes;
    if (std::FILE *file = openFile(path, "rb")) {
        char buffer[65536];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            bytes.append(buffer, count);
        std::fclose(file);
    }
    return bytes;
}

// The arguments without the program name.
std::vector<std::string> arguments(int argc, char *argv[])
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR *list = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args.push_back(utf8(list[i]));
        LocalFree(list);
    }
    return args;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

void writeErr(const std::string &bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

void writeNothing()
{
#ifdef _WIN32
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), "", 0, &written, nullptr);
#else
    const ssize_t written = ::write(2, "", 0);
    (void)written;
#endif
}

void appendToLog(const std::string &line)
{
    std::string path;
    if (!environment("KIRIMO_FAKE_LOG", &path) || path.empty())
        return;
    // One write per line, so runs that share the log do not interleave within a line.
    const std::string record = line + '\n';
    if (std::FILE *log = openFile(path, "ab")) {
        std::fwrite(record.data(), 1, record.size(), log);
        std::fclose(log);
    }
}

std::string scenarioText()
{
    std::string text;
    if (environment("KIRIMO_FAKE_SCENARIO_TEXT", &text))
        return text;
    std::string path;
    if (!environment("KIRIMO_FAKE_SCENARIO", &path) || path.empty())
        return {};
    return readFile(path);
}

// The action lines of each section, by name.
std::vector<std::pair<std::string, std::vector<std::string>>> parseScenario(const std::string &text)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line.erase(0, first);
        if (line.front() == '[' && line.back() == ']')
            sections.emplace_back(line.substr(1, line.size() - 2), std::vector<std::string>());
        else if (!sections.empty())
            sections.back().second.push_back(line);
    }
    return sections;
}

bool hasArg(const std::vector<std::string> &args, const char *arg)
{
    for (const std::string &a : args) {
        if (a == arg)
            return true;
    }
    return false;
}

std::string valueAfter(const std::vector<std::string> &args, const char *option)
{
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option)
            return args[i + 1];
    }
    return {};
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string outputPath(const std::vector<std::string> &args)
{
    for (std::size_t i = args.size(); i-- > 1;) {
        if (args[i] == "-map")
            return args[i - 1];
    }
    return {};
}

class Run
{
public:
    explicit Run(std::vector<std::string> arguments)
        : args(std::move(arguments))
    {}

    void perform(const std::string &line)
    {
        std::istringstream words(line);
        std::string action;
        words >> action;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest.front() == ' ')
            rest.erase(0, 1);
        std::istringstream numbers(rest);

        if (action == "ifarg") {
            if (!hasArg(args, rest.c_str()))
                finish(0);
        } else if (action == "err") {
            writeErr(unescape(rest) + '\n');
        } else if (action == "raw") {
            writeErr(unescape(rest));
        } else if (action == "empty") {
            long long count = 0;
            numbers >> count;
            for (long long i = 0; i < count; ++i)
                writeNothing();
        } else if (action == "lines") {
            long long count = 0;
            numbers >> count;
            std::string text;
            std::getline(numbers, text);
            if (!text.empty() && text.front() == ' ')
                text.erase(0, 1);
            // Written in pieces of about 64 KiB: a write per line is slow under Wine.
            const std::string line = unescape(text) + ' ';
            std::string pending;
            for (long long i = 1; i <= count; ++i) {
                pending += line + std::to_string(i) + '\n';
                if (pending.size() >= 64 * 1024 || i == count) {
                    writeErr(pending);
                    pending.clear();
                }
            }
        } else if (action == "flood" || action == "longlines") {
            long long count = 1;
            long long size = 0;
            if (action == "longlines")
                numbers >> count;
            numbers >> size;
            const std::string piece(std::size_t(64 * 1024), 'x');
            for (long long line = 0; line < count; ++line) {
                for (long long left = size; left > 0; left -= static_cast<long long>(piece.size()))
                    writeErr(left >= static_cast<long long>(piece.size())
                                 ? piece
                                 : piece.substr(0, std::size_t(left)));
                if (action == "longlines")
                    writeErr("\n");
            }
        } else if (action == "progress") {
            writeErr("out_time_us=" + rest + "\nprogress=continue\n");
        } else if (action == "advance") {
            // advance FROM STEP COUNT MS: COUNT progress reports from FROM microseconds on, STEP
            // apart, MS milliseconds apart, each with a frame count that grows by 25.
            long long from = 0, step = 0, count = 0, ms = 0;
            numbers >> from >> step >> count >> ms;
            for (long long i = 0; i < count; ++i) {
                writeErr("frame=" + std::to_string((i + 1) * 25) + "\nout_time_us=" +
                         std::to_string(from + i * step) + "\nprogress=continue\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
        } else if (action == "closestdin") {
#ifdef _WIN32
            CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
#else
            close(0);
#endif
        } else if (action == "errfile") {
            writeErr(readFile(rest));
        } else if (action == "frames") {
            long long count = 0;
            int r = 0, g = 0, b = 0;
            numbers >> count >> r >> g >> b;
            std::string frame;
            frame.reserve(std::size_t(FrameWidth) * FrameHeight * 3);
            for (int i = 0; i < FrameWidth * FrameHeight; ++i) {
                frame.push_back(char(r));
                frame.push_back(char(g));
                frame.push_back(char(b));
            }
            for (long long i = 0; i < count; ++i)
                std::fwrite(frame.data(), 1, frame.size(), stdout);
            std::fflush(stdout);
        } else if (action == "out") {
            const std::string text = unescape(rest) + '\n';
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        } else if (action == "stdout") {
            long long count = 0;
            numbers >> count;
            const std::string bytes(std::size_t(count), '\0');
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            std::fflush(stdout);
        } else if (action == "output") {
            long long count = 0;
            numbers >> count;
            writeOutput(std::size_t(count));
        } else if (action == "waitfile") {
            // Blocks until the test opens the gate, however long that takes; the pause only
            // spaces out the looks, as a portable stand-in has no file-creation event.
            for (;;) {
                if (std::FILE *file = openFile(rest, "rb")) {
                    std::fclose(file);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else if (action == "rmoutput") {
            removeFile(outputPath(args));
        } else if (action == "sleep") {
            long long ms = 0;
            numbers >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (action == "waitq") {
            StdinState &state = stdinState();
            std::unique_lock<std::mutex> lock(state.mutex);
            state.changed.wait(lock, [&state] {
                return state.ended || state.bytes.find('q') != std::string::npos;
            });
        } else if (action == "hang") {
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        } else if (action == "logstdin") {
            StdinState &state = stdinState();
            const std::lock_guard<std::mutex> lock(state.mutex);
            appendToLog("stdin:" + state.bytes);
        } else if (action == "crash") {
#ifdef _WIN32
            // The C library would turn the signal into exit code 3; a program that crashes
            // on Windows ends with the exception's code instead.
            TerminateProcess(GetCurrentProcess(), EXCEPTION_ACCESS_VIOLATION);
#endif
            std::raise(SIGSEGV);
        } else if (action == "abort") {
            std::abort();
        } else if (action == "exit") {
            int code = 0;
            numbers >> code;
            finish(code);
        } else {
            writeErr("fakeffmpeg: unknown action: " + line + '\n');
            finish(99);
        }
    }

private:
    void writeOutput(std::size_t count)
    {
        const std::string path = outputPath(args);
        if (path.empty()) {
            writeErr("fakeffmpeg: this run has no output path\n");
            finish(98);
        }
        std::FILE *file = openFile(path, outputStarted ? "ab" : "wb");
        if (!file) {
            writeErr("fakeffmpeg: cannot write " + path + '\n');
            finish(97);
        }
        outputStarted = true;
        const std::string bytes(count, 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    std::vector<std::string> args;
    bool outputStarted = false;
};

} // namespace

int main(int argc, char *argv[])
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> args = arguments(argc, argv);

    std::string record;
    for (std::size_t i = 0; i < args.size(); ++i)
        record += (i == 0 ? "" : "\t") + args[i];
    appendToLog(record);

    const std::string codec = valueAfter(args, "-c:v");
    std::string kind = "other";
    if (!codec.empty())
        kind = hasArg(args, "-progress") ? "encode" : "probe";
    else if (hasArg(args, "-encoders"))
        kind = "encoders";
    else if (hasArg(args, "-nostdin") && hasArg(args, "-i"))
        kind = endsWith(valueAfter(args, "-i"), ".kirimo-part") ? "verify" : "inspect";

    const auto sections = parseScenario(scenarioText());
    std::vector<std::string> names;
    if (kind == "encode" && valueAfter(args, "-pass") == "1") {
        names.push_back("pass1:" + codec);
        names.push_back("pass1");
    }
    const std::string audio = valueAfter(args, "-c:a");
    if (!codec.empty()) {
        if (!audio.empty())
            names.push_back(kind + ':' + codec + ':' + audio);
        names.push_back(kind + ':' + codec);
        names.push_back(codec);
    }
    names.push_back(kind);
    names.push_back("default");
    for (const std::string &name : names) {
        for (const auto &section : sections) {
            if (section.first != name)
                continue;
            // A run that begins with "closestdin" never has its standard input read.
            if (section.second.empty() || section.second.front() != "closestdin")
                std::thread(readStdin).detach();
            Run run(args);
            for (const std::string &line : section.second)
                run.perform(line);
            finish(0);
        }
    }
    if (kind == "encoders") {
        const std::string list = "Encoders:\n"
                                 " V..... = Video\n"
                                 " ------\n"
                                 " V....D h264_nvenc           NVIDIA NVENC H.264 encoder\n"
                                 " V....D h264_qsv             Intel Quick Sync H.264\n"
                                 " V....D h264_amf             AMD AMF H.264 Encoder\n"
                                 " V....D h264_mf              H264 via MediaFoundation\n"
                                 " V....D libx264              libx264 H.264\n";
        std::fwrite(list.data(), 1, list.size(), stdout);
        std::fflush(stdout);
    }
    finish(0);
}
