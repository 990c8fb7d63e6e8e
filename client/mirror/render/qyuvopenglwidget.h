#ifndef QYUVOPENGLWIDGET_H
#define QYUVOPENGLWIDGET_H

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

struct AVFrame;

// Draws YUV 4:2:0 pictures: each plane lives in a luminance texture and a
// fragment shader converts to RGB while drawing one quad over the widget.
class QYUVOpenGLWidget : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    explicit QYUVOpenGLWidget(QWidget *parent = nullptr);
    ~QYUVOpenGLWidget() override;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    void setFrameSize(const QSize &frameSize);
    const QSize &frameSize() const;
    // Uploads the three planes of a picture of the frame size; strides are
    // the planes' line sizes in bytes.
    void updateTextures(const quint8 *dataY, const quint8 *dataU, const quint8 *dataV, quint32 linesizeY,
                        quint32 linesizeU, quint32 linesizeV);
    // Takes a decoded picture: its size becomes the frame size and its
    // planes are uploaded. Pictures that are not 4:2:0 planar, or have no
    // pixels, are skipped.
    void updateTextures(const AVFrame *frame);

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;

private:
    void initShaderProgram();
    void initTextures();
    void deInitTextures();
    void uploadPlane(GLuint texture, int plane, const quint8 *pixels, quint32 stride);
    QSize planeSize(int plane) const;

    QSize m_frameSize = QSize(-1, -1);
    bool m_needUpdate = false;
    bool m_textureInited = false;
    QOpenGLBuffer m_vbo;
    QOpenGLShaderProgram m_shaderProgram;
    GLuint m_texture[3] = {0, 0, 0};
};

#endif // QYUVOPENGLWIDGET_H
