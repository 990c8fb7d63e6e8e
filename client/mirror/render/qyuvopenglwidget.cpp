/*
 * Keeps one texture per plane, sized from the frame size, and samples all three when painting. A
 * new frame size only marks the textures stale; the next upload or paint, whichever comes first,
 * rebuilds them while the context is current. initializeGL must have run before either, since it
 * resolves the GL functions and leaves the vertex buffer, program and attributes set up, and
 * paintGL relies on that state without binding it again.
 */
#include "qyuvopenglwidget.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <QCoreApplication>

namespace {

// A quad over the whole viewport: four positions, then four texture
// coordinates that put the first row of each plane at the top.
const GLfloat kCoordinates[] = {
    -1.0f, -1.0f, 0.0f,
    1.0f, -1.0f, 0.0f,
    -1.0f, 1.0f, 0.0f,
    1.0f, 1.0f, 0.0f,

    0.0f, 1.0f,
    1.0f, 1.0f,
    0.0f, 0.0f,
    1.0f, 0.0f,
};

// The attribute/varying dialect without a version line is accepted by both desktop GLSL and GLSL
// ES, so one source serves both.
const char *const kVertexShader = R"(attribute vec3 vertexIn;
attribute vec2 textureIn;
varying vec2 textureOut;
void main(void)
{
    gl_Position = vec4(vertexIn, 1.0);
    textureOut = textureIn;
}
)";

// BT.709, limited range.
const char *const kFragmentShader = R"(varying vec2 textureOut;
uniform sampler2D textureY;
uniform sampler2D textureU;
uniform sampler2D textureV;
void main(void)
{
    vec3 yuv;
    vec3 rgb;
    yuv.x = texture2D(textureY, textureOut).r - 0.0625;
    yuv.y = texture2D(textureU, textureOut).r - 0.5;
    yuv.z = texture2D(textureV, textureOut).r - 0.5;
    rgb.r = dot(yuv, vec3(1.1644, 0.000, 1.7927));
    rgb.g = dot(yuv, vec3(1.1644, -0.2132, -0.5329));
    rgb.b = dot(yuv, vec3(1.1644, 2.1124, 0.000));
    gl_FragColor = vec4(rgb, 1.0);
}
)";

// GLSL ES gives fragment shaders no default float precision, so there the shader would not compile
// without these lines.
const char *const kEsPrecision = "precision mediump int;\nprecision mediump float;\n";

constexpr int kPositionFloats = 12;

bool isDrawable(const AVFrame *frame)
{
    // Both formats share one plane layout, with chroma halved in each direction, which planeSize
    // relies on.
    return frame && frame->width > 0 && frame->height > 0
        && (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P);
}

} // namespace

QYUVOpenGLWidget::QYUVOpenGLWidget(QWidget *parent)
    : QOpenGLWidget(parent)
    , m_vbo(QOpenGLBuffer::VertexBuffer)
{
}

QYUVOpenGLWidget::~QYUVOpenGLWidget()
{
    // The GL objects can only be freed with their context current, and the base class destructor
    // takes the context away.
    makeCurrent();
    m_vbo.destroy();
    deInitTextures();
    doneCurrent();
}

QSize QYUVOpenGLWidget::minimumSizeHint() const
{
    return QSize(50, 50);
}

QSize QYUVOpenGLWidget::sizeHint() const
{
    return size();
}

void QYUVOpenGLWidget::setFrameSize(const QSize &frameSize)
{
    // Pictures of an unchanged size stop here, so a steady stream reuses its textures.
    if (m_frameSize == frameSize)
        return;
    m_frameSize = frameSize;
    // Set before repaint(), which may run paintGL within the call and rebuild the textures there.
    m_needUpdate = true;
    repaint();
}

const QSize &QYUVOpenGLWidget::frameSize() const
{
    return m_frameSize;
}

void QYUVOpenGLWidget::updateTextures(const quint8 *dataY, const quint8 *dataU, const quint8 *dataV,
                                      quint32 linesizeY, quint32 linesizeU, quint32 linesizeV)
{
    // Without a context (never shown) there is nothing to upload into.
    if (!context())
        return;
    // Uploads run outside paintGL, where Qt has not made the context current.
    makeCurrent();
    // The repaint of a new frame size does not happen while the widget is
    // hidden or obscured; the textures of that size must exist before the
    // planes go in, or the picture would be lost until the next one.
    if (m_needUpdate) {
        deInitTextures();
        initTextures();
    }
    if (m_textureInited) {
        uploadPlane(m_texture[0], 0, dataY, linesizeY);
        uploadPlane(m_texture[1], 1, dataU, linesizeU);
        uploadPlane(m_texture[2], 2, dataV, linesizeV);
    }
    doneCurrent();
    update();
}

void QYUVOpenGLWidget::updateTextures(const AVFrame *frame)
{
    if (!isDrawable(frame))
        return;
    // The size goes first because uploadPlane takes its dimensions from m_frameSize, not from the
    // frame.
    setFrameSize(QSize(frame->width, frame->height));
    updateTextures(frame->data[0], frame->data[1], frame->data[2], static_cast<quint32>(frame->linesize[0]),
                   static_cast<quint32>(frame->linesize[1]), static_cast<quint32>(frame->linesize[2]));
}

void QYUVOpenGLWidget::initializeGL()
{
    // Has to precede every other gl call of this class, as it resolves their entry points.
    initializeOpenGLFunctions();
    glDisable(GL_DEPTH_TEST);

    m_vbo.create();
    m_vbo.bind();
    m_vbo.allocate(kCoordinates, sizeof(kCoordinates));
    initShaderProgram();

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void QYUVOpenGLWidget::paintGL()
{
    if (m_needUpdate) {
        deInitTextures();
        initTextures();
    }
    if (!m_textureInited)
        return;
    for (int plane = 0; plane < 3; ++plane) {
        // Rebound on each paint, because uploads bind to whichever unit was last active and
        // displace the plane there. The unit numbers match the sampler values set in
        // initShaderProgram.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(plane));
        glBindTexture(GL_TEXTURE_2D, m_texture[plane]);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void QYUVOpenGLWidget::resizeGL(int width, int height)
{
    glViewport(0, 0, width, height);
    repaint();
}

void QYUVOpenGLWidget::initShaderProgram()
{
    QByteArray fragment(kFragmentShader);
    if (QCoreApplication::testAttribute(Qt::AA_UseOpenGLES))
        fragment.prepend(kEsPrecision);
    m_shaderProgram.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_shaderProgram.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment);
    m_shaderProgram.link();
    m_shaderProgram.bind();

    m_shaderProgram.setAttributeBuffer("vertexIn", GL_FLOAT, 0, 3, 3 * sizeof(GLfloat));
    m_shaderProgram.enableAttributeArray("vertexIn");
    // Offsets are in bytes into the bound buffer: the texture coordinates start after 12 floats,
    // at byte 48, and advance 8 bytes per vertex.
    m_shaderProgram.setAttributeBuffer("textureIn", GL_FLOAT, kPositionFloats * sizeof(GLfloat), 2,
                                       2 * sizeof(GLfloat));
    m_shaderProgram.enableAttributeArray("textureIn");

    m_shaderProgram.setUniformValue("textureY", 0);
    m_shaderProgram.setUniformValue("textureU", 1);
    m_shaderProgram.setUniformValue("textureV", 2);
}

void QYUVOpenGLWidget::initTextures()
{
    for (int plane = 0; plane < 3; ++plane) {
        const QSize size = planeSize(plane);
        glGenTextures(1, &m_texture[plane]);
        glBindTexture(GL_TEXTURE_2D, m_texture[plane]);
        // There are no mipmaps, and the default minifying filter would leave the texture
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The null pointer reserves storage only; uploadPlane fills it later.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, size.width(), size.height(), 0, GL_LUMINANCE,
                     GL_UNSIGNED_BYTE, nullptr);
    }
    m_textureInited = true;
    m_needUpdate = false;
}

void QYUVOpenGLWidget::deInitTextures()
{
    // Makes no GL call when no textures exist, so callers need not check first, even the
    // destructor of a widget never shown.
    if (m_textureInited)
        glDeleteTextures(3, m_texture);
    for (GLuint &texture : m_texture)
        texture = 0;
    m_textureInited = false;
}

void QYUVOpenGLWidget::uploadPlane(GLuint texture, int plane, const quint8 *pixels, quint32 stride)
{
    // A missing plane keeps the texture's previous content.
    if (!pixels)
        return;
    const QSize size = planeSize(plane);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Chroma rows of an odd width are not four-byte aligned, and a row may
    // be longer than the plane is wide.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The row length counts pixels, but at one byte per luminance pixel the byte stride fits as it
    // is: a stride of 1088 for 1080 pixels skips 8 bytes per row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    pixels);
    // Unpack settings belong to the context and would otherwise distort later uploads of tightly
    // packed data.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

QSize QYUVOpenGLWidget::planeSize(int plane) const
{
    if (plane == 0)
        return m_frameSize;
    // Rounds up so that an odd last column or row keeps its chroma: 5x3 luma gives 3x2, not 2x1.
    return QSize((m_frameSize.width() + 1) / 2, (m_frameSize.height() + 1) / 2);
}
