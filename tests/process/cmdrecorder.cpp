// Stands in for explorer.exe in tst_explorerargs: writes the command line it was started with,
// in UTF-8, to the file named by KIRIMO_COMMANDLINE_RECORD, then creates that name plus ".done".
#include <cstdio>
#include <string>

#include <windows.h>

namespace {

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], size, nullptr, nullptr);
    bytes.resize(size_t(size - 1));
    return bytes;
}

bool writeFile(const std::wstring &path, const std::string &bytes)
{
    FILE *out = _wfopen(path.c_str(), L"wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

} // namespace

int main()
{
    wchar_t record[4096];
    const DWORD length = GetEnvironmentVariableW(L"KIRIMO_COMMANDLINE_RECORD", record, 4096);
    if (length == 0 || length >= 4096)
        return 2;
    const std::wstring path(record, length);
    // The marker comes last, so that a reader never sees half a record.
    if (!writeFile(path, utf8(GetCommandLineW())) || !writeFile(path + L".done", std::string()))
        return 1;
    return 0;
}
