// Linked with the executable's compiled resources and run under Windows (or Wine): reads them
// back the way the shell does and checks the version block, the icon group and the manifest.
#include "tests/windows/Report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

using Report::check;

namespace {

const unsigned char PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// A view into the resource data mapped with the executable: it is not owned, needs no release and
// stays valid while the program runs. Null data means the resource was not found.
struct Resource
{
    const unsigned char *data = nullptr;
    DWORD size = 0;
};

// The null module means the running executable itself, so the checks read what was linked into it.
// A failure to find or load leaves data null and size 0.
Resource findResource(LPCWSTR name, LPCWSTR type)
{
    Resource resource;
    HRSRC info = FindResourceW(nullptr, name, type);
    HGLOBAL loaded = info ? LoadResource(nullptr, info) : nullptr;
    if (loaded) {
        resource.data = static_cast<const unsigned char *>(LockResource(loaded));
        resource.size = SizeofResource(nullptr, info);
    }
    return resource;
}

// Resource numbers are little-endian: the bytes 09 04 give 0x0409. Reading byte by byte also needs
// no alignment.
unsigned readWord(const unsigned char *p)
{
    return p[0] | (p[1] << 8);
}

unsigned long readDword(const unsigned char *p)
{
    return readWord(p) | (static_cast<unsigned long>(readWord(p + 2)) << 16);
}

// Reads the version block from the executable's file, then queries it in three steps: the fixed
// numbers, the translation, and the strings filed under that translation. Without a block it stops
// after one failed check; a later failure does not keep the remaining checks from running.
void checkVersionBlock()
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A length of MAX_PATH means the path was cut short; size then stays 0 and the block counts as
    // unreadable.
    const DWORD size = length > 0 && length < MAX_PATH ? GetFileVersionInfoSizeW(self, nullptr) : 0;
    std::vector<unsigned char> block(size);
    const bool read = size > 0 && GetFileVersionInfoW(self, 0, size, block.data());
    check(read, "the executable has a version block");
    if (!read)
        return;

    // VerQueryValueW points value into block rather than copying, so block must outlive each use
    // of it.
    void *value = nullptr;
    UINT valueSize = 0;
    const bool fixedFound = VerQueryValueW(block.data(), L"\\", &value, &valueSize) &&
                            valueSize >= sizeof(VS_FIXEDFILEINFO);
    check(fixedFound, "the version block has fixed version numbers");
    if (fixedFound) {
        const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
        // Each half packs two numbers, the higher one first: 0x00010000 is 1 and 0, and the zero
        // low half adds 0 and 0.
        check(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0,
              "file version 1.0.0.0");
        check(fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0,
              "product version 1.0.0.0");
        check(fixed->dwFileType == VFT_APP, "file type: application");
    }

    // Each translation is a pair of words, language then code page, so four bytes mean exactly
    // one.
    const bool translationFound =
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &valueSize) &&
        valueSize == 4;
    const auto *translation = static_cast<const unsigned char *>(value);
    check(translationFound && readWord(translation) == 0x0409 &&
              readWord(translation + 2) == 0x04B0,
          "one translation: US English, Unicode");

    // Looked up under the translation above, as the shell does: a mismatch hides them all.
    const struct
    {
        const wchar_t *name;
        const wchar_t *expected;
        const char *what;
    } strings[] = {
        {L"CompanyName", L"Kirimo Project", "CompanyName"},
        {L"FileDescription", L"Kirimo", "FileDescription"},
        {L"FileVersion", L"1.0.0", "FileVersion"},
        {L"InternalName", L"Kirimo", "InternalName"},
        {L"LegalCopyright", L"Copyright (C) 2026 Kirimo Project", "LegalCopyright"},
        {L"OriginalFilename", L"Kirimo.exe", "OriginalFilename"},
        {L"ProductName", L"Kirimo", "ProductName"},
        {L"ProductVersion", L"1.0.0", "ProductVersion"},
    };
    for (const auto &entry : strings) {
        // The key is the translation's two words in hexadecimal, 0409 and 04B0, run together.
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + entry.name;
        const bool found = VerQueryValueW(block.data(), path.c_str(), &value, &valueSize);
        const bool same =
            found && std::wstring(static_cast<const wchar_t *>(value)) == entry.expected;
        check(same, entry.what);
    }
}

void checkIconGroup()
{
    const Resource group = findResource(MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    // Header: reserved, type, count (words); then 14 bytes per image.
    const bool found = group.data && group.size >= 6;
    check(found, "icon group 1 exists");
    if (!found)
        return;
    const unsigned count = readWord(group.data + 4);
    check(count == 7 && group.size == 6 + 14 * count, "the icon group holds seven images");
    // The loop below walks count entries, so it may start only when the size proves they are
    // there: 6 + 14 * 7 = 104 bytes for seven. Another count still gets through if the size fits
    // it, which is why the loop guards expectedSizes with i < 7.
    if (group.size != 6 + 14 * count)
        return;

    const unsigned expectedSizes[] = {16, 20, 24, 32, 48, 64, 256};
    bool sizesRight = count == 7;
    bool allPng = true;
    bool all32Bit = true;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char *entry = group.data + 6 + 14 * i;
        // One byte cannot hold 256, so the format writes 0 for it.
        const unsigned side = entry[0] == 0 ? 256 : entry[0];
        const unsigned height = entry[1] == 0 ? 256 : entry[1];
        if (i < 7 && (side != expectedSizes[i] || height != side))
            sizesRight = false;
        if (readWord(entry + 6) != 32)
            all32Bit = false;
        const unsigned long bytes = readDword(entry + 8);
        // The entry names its image by resource id, in the word at offset 12; the image itself is
        // a separate RT_ICON resource.
        const Resource image = findResource(MAKEINTRESOURCEW(readWord(entry + 12)), RT_ICON);
        if (!image.data || image.size != bytes || image.size < sizeof(PngSignature) ||
            std::memcmp(image.data, PngSignature, sizeof(PngSignature)) != 0)
            allPng = false;
    }
    check(sizesRight, "icon sizes 16, 20, 24, 32, 48, 64, 256");
    check(all32Bit, "every icon image is 32-bit");
    check(allPng, "every icon image is a PNG of the size the group states");
}

// What the loader made of the manifest: the supported systems of the process's default
// activation context (no handle, no flags). The element layout differs between SDK versions (newer
// ones add a 64-bit MaxVersionTested), so the answer is searched for the GUID followed by its type.
void checkCompatibilityContext()
{
    // Windows 10 and 11: {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}.
    const GUID windows10 = {
        0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    std::vector<unsigned char> buffer(1024);
    SIZE_T needed = 0;
    const bool queried =
        QueryActCtxW(0, nullptr, nullptr, CompatibilityInformationInActivationContext,
                     buffer.data(), buffer.size(), &needed) != FALSE;
    check(queried, "the activation context's compatibility information can be read");
    if (!queried)
        return;
    bool found = false;
    // Skips the leading four-byte element count, then tries each four-byte step, which finds the
    // GUID under either layout. The bound keeps the GUID's 16 bytes and the type's 4 inside the
    // bytes that were filled.
    for (size_t offset = 4; offset + sizeof(GUID) + 4 <= needed && !found; offset += 4) {
        found = std::memcmp(buffer.data() + offset, &windows10, sizeof(GUID)) == 0 &&
                readDword(buffer.data() + offset + sizeof(GUID)) ==
                    ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS;
    }
    check(readDword(buffer.data()) >= 1 && found,
          "the loader took Windows 10 and 11 as supported systems from the manifest");
}

// manifestFile: the manifest source the resource was compiled from.
void checkManifest(const char *manifestFile)
{
    // Two kinds of check follow: searches for single declarations, so that a failure names the
    // setting concerned, then a comparison with the whole source. The searches are literal, so
    // changed spacing or quoting in the manifest fails them too.
    const Resource manifest = findResource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    check(manifest.data != nullptr, "manifest resource 1 exists");
    if (!manifest.data)
        return;
    const std::string text(reinterpret_cast<const char *>(manifest.data), manifest.size);
    check(text.find("level=\"asInvoker\"") != std::string::npos, "the manifest asks for asInvoker");
    check(text.find("uiAccess=\"false\"") != std::string::npos, "the manifest sets uiAccess false");
    check(text.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>") !=
              std::string::npos,
          "the manifest declares Windows 10 and 11");
    check(text.find("<ws2:longPathAware>true</ws2:longPathAware>") != std::string::npos &&
              text.find("xmlns:ws2=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"") !=
                  std::string::npos,
          "the manifest declares the program aware of long paths");

    // Not some default manifest the toolchain brought along.
    std::string source;
    // Binary mode keeps line endings as they are, which the byte-for-byte comparison needs. A file
    // that cannot be opened leaves source empty and fails the check.
    if (FILE *in = std::fopen(manifestFile, "rb")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof(buffer), in)) > 0)
            source.append(buffer, count);
        std::fclose(in);
    }
    check(!source.empty() && text == source, "the manifest is Kirimo.manifest as written");
}

// The loader's reading of the long-path setting, asked the way the system's own path code
// asks: by its namespace and name in the process's default activation context.
void checkLongPathSetting()
{
    wchar_t value[16] = {};
    SIZE_T written = 0;
    // The size is passed in characters, 16, not in bytes.
    const bool queried =
        QueryActCtxSettingsW(0, nullptr, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                             L"longPathAware", value, sizeof(value) / sizeof(value[0]),
                             &written) != FALSE;
    check(queried && std::wstring(value) == L"true",
          "the loader took longPathAware true from the manifest");
}

} // namespace

int main(int argc, char **argv)
{
    // Exit code 2 marks wrong usage, apart from the 1 that failed checks give.
    if (argc != 2) {
        std::printf("usage: resourcecheck MANIFEST_FILE\n");
        return 2;
    }
    // The sections are independent: a failure is counted in Report and the next section still
    // runs, so one run reports on all five.
    checkVersionBlock();
    checkIconGroup();
    checkManifest(argv[1]);
    checkCompatibilityContext();
    checkLongPathSetting();
    return Report::exitCode();
}
