/* The Qt image-format plugin for QuickDraw pictures: QImageReader (and so
 * every Qt program, viewer and thumbnailer that reads images through it)
 * opens pictures through libpictrender.
 *
 * The page is painted at the size asked for (a picture is a vector format:
 * a thumbnail is painted small, never shrunk from the page), white where
 * the picture draws nothing unless another background colour is set. */
#ifndef PICTFILTER_QT_PICT_P_H
#define PICTFILTER_QT_PICT_P_H

#include <QColor>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QRect>
#include <QSize>
#include <QString>

struct pictrender_document;

class PictHandler : public QImageIOHandler {
public:
  PictHandler();
  ~PictHandler() override;
  PictHandler(const PictHandler &) = delete;
  PictHandler &operator=(const PictHandler &) = delete;

  bool canRead() const override;
  bool read(QImage *image) override;

  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant &value) override;

  /* Whether the device holds a picture: a version opcode at byte 10, or
   * at 522 behind the 512-byte file header (version 2 also at 650, behind
   * a further 128-byte header). Peeks; reads nothing. */
  static bool canRead(QIODevice *device);

private:
  bool open() const;
  void fail(const QString &message) const;

  mutable pictrender_document *document_ = nullptr;
  mutable bool opened_ = false;
  QSize scaledSize_;
  QRect clipRect_, scaledClipRect_;
  QColor background_;
};

class PictPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "pict.json")

public:
  Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
  QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

#endif
