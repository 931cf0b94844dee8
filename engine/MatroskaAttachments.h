#pragma once

#include <QtGlobal>

class QIODevice;
class QString;

// The bytes of the files attached to a Matroska file (fonts, cover pictures), which a job into
// Matroska copies as they are. ffmpeg's description of an input does not give them, so they are
// read from the file's own index: only element headers are read, never the clusters' contents.
// 0 for a Matroska file without attachments; -1 for a device that is not a readable Matroska file.
qint64 matroskaAttachmentBytes(QIODevice &device);
qint64 matroskaAttachmentBytes(const QString &path);
