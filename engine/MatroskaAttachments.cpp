#include "engine/MatroskaAttachments.h"

#include <QFile>
#include <QIODevice>

namespace {

constexpr quint32 EbmlHeaderId = 0x1A45DFA3;
constexpr quint32 SegmentId = 0x18538067;
constexpr quint32 SeekHeadId = 0x114D9B74;
constexpr quint32 SeekEntryId = 0x4DBB;
constexpr quint32 SeekIdId = 0x53AB;
constexpr quint32 SeekPositionId = 0x53AC;
constexpr quint32 AttachmentsId = 0x1941A469;
constexpr quint32 AttachedFileId = 0x61A7;
constexpr quint32 FileDataId = 0x465C;

// Top-level elements looked at before giving up on a file whose index names no attachments:
// enough for every header element and the clusters of a few hours.
constexpr int MaxTopLevelElements = 20000;

struct Element
{
    quint32 id = 0;
    qint64 size = -1; // -1: unknown (a file still being written)
    qint64 dataPos = 0;
    qint64 end() const { return dataPos + size; }
};

// Length of an EBML variable-size number from its first byte; 0 when the byte starts none.
int vintLength(uchar first)
{
    for (int length = 1; length <= 8; ++length) {
        if (first & (0x80 >> (length - 1)))
            return length;
    }
    return 0;
}

bool readByte(QIODevice &device, uchar &byte)
{
    char c = 0;
    if (!device.getChar(&c))
        return false;
    byte = uchar(c);
    return true;
}

bool readElement(QIODevice &device, qint64 pos, Element &element)
{
    if (pos < 0 || pos >= device.size() || !device.seek(pos))
        return false;
    uchar byte = 0;
    if (!readByte(device, byte))
        return false;
    // Identifiers keep their length marker and are at most four bytes long.
    const int idLength = vintLength(byte);
    if (idLength < 1 || idLength > 4)
        return false;
    quint32 id = byte;
    for (int i = 1; i < idLength; ++i) {
        if (!readByte(device, byte))
            return false;
        id = (id << 8) | byte;
    }
    if (!readByte(device, byte))
        return false;
    const int sizeLength = vintLength(byte);
    if (sizeLength < 1)
        return false;
    const uchar mask = uchar(0xFF >> sizeLength);
    quint64 size = byte & mask;
    bool allOnes = size == mask;
    for (int i = 1; i < sizeLength; ++i) {
        if (!readByte(device, byte))
            return false;
        size = (size << 8) | byte;
        allOnes = allOnes && byte == 0xFF;
    }
    element.id = id;
    element.size = allOnes ? -1 : qint64(size);
    element.dataPos = device.pos();
    return true;
}

// A big-endian unsigned number of up to eight bytes.
bool readNumber(QIODevice &device, const Element &element, quint64 &value)
{
    if (element.size < 1 || element.size > 8 || element.end() > device.size() ||
        !device.seek(element.dataPos))
        return false;
    value = 0;
    for (qint64 i = 0; i < element.size; ++i) {
        uchar byte = 0;
        if (!readByte(device, byte))
            return false;
        value = (value << 8) | byte;
    }
    return true;
}

// Calls visit for each child of parent until it returns false; false when a child is unreadable.
template <typename Visit> bool forEachChild(QIODevice &device, const Element &parent, Visit visit)
{
    qint64 pos = parent.dataPos;
    while (pos < parent.end()) {
        Element child;
        if (!readElement(device, pos, child) || child.size < 0 || child.end() > parent.end())
            return false;
        if (!visit(child))
            return true;
        pos = child.end();
    }
    return true;
}

qint64 attachedBytes(QIODevice &device, const Element &attachments)
{
    qint64 total = 0;
    const bool read = forEachChild(device, attachments, [&](const Element &file) {
        if (file.id != AttachedFileId)
            return true;
        return forEachChild(device, file, [&](const Element &part) {
            if (part.id == FileDataId)
                total += part.size;
            return true;
        });
    });
    return read ? total : -1;
}

// Where the segment's index says the attachments are; -1 when it names none.
qint64 indexedAttachments(QIODevice &device, const Element &seekHead, qint64 segmentStart)
{
    qint64 found = -1;
    forEachChild(device, seekHead, [&](const Element &entry) {
        if (entry.id != SeekEntryId)
            return true;
        quint64 id = 0;
        quint64 position = 0;
        bool hasId = false;
        bool hasPosition = false;
        forEachChild(device, entry, [&](const Element &field) {
            if (field.id == SeekIdId)
                hasId = readNumber(device, field, id);
            else if (field.id == SeekPositionId)
                hasPosition = readNumber(device, field, position);
            return true;
        });
        if (hasId && hasPosition && id == AttachmentsId) {
            found = segmentStart + qint64(position);
            return false;
        }
        return true;
    });
    return found;
}

} // namespace

qint64 matroskaAttachmentBytes(QIODevice &device)
{
    Element header;
    if (!readElement(device, 0, header) || header.id != EbmlHeaderId || header.size < 0)
        return -1;
    Element segment;
    if (!readElement(device, header.end(), segment) || segment.id != SegmentId)
        return -1;
    const qint64 segmentEnd = segment.size < 0 ? device.size() : segment.end();

    qint64 pos = segment.dataPos;
    for (int count = 0; pos < segmentEnd && count < MaxTopLevelElements; ++count) {
        Element element;
        if (!readElement(device, pos, element))
            break;
        if (element.id == AttachmentsId && element.size >= 0)
            return attachedBytes(device, element);
        if (element.id == SeekHeadId && element.size >= 0) {
            const qint64 at = indexedAttachments(device, element, segment.dataPos);
            Element attachments;
            if (at >= 0 && readElement(device, at, attachments) &&
                attachments.id == AttachmentsId && attachments.size >= 0)
                return attachedBytes(device, attachments);
        }
        // A cluster of unknown size cannot be stepped over; what follows is not reachable.
        if (element.size < 0)
            break;
        pos = element.end();
    }
    return 0;
}

qint64 matroskaAttachmentBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return matroskaAttachmentBytes(file);
}
