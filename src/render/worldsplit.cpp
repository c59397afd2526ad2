#include "render/worldsplit.h"

#include "render/gl.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "world/chunk.h"

namespace {

constexpr int MAX_STRIPS = 8;

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The modelview as matrix_apply_modelview makes it: the view, then the model
// multiplied on by GL, so every context computes the same product.
void apply_modelview(const float* view, const float* model) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view);
    glMultMatrixf(model);
}

// A worker: its own context (a hidden window sharing the main context's
// objects), its framebuffer of the shared colour and depth textures, and the
// strip it draws.
struct Worker {
    GLFWwindow* window = nullptr;
    std::thread thread;
    unsigned fbo = 0;          // the worker context's (framebuffers are not shared)
    unsigned read_fbo = 0;     // the main context's, for the copy
    unsigned colour = 0, depth = 0;
    int attached_generation = -1;
    int x0 = 0, x1 = 0;         // the strip's columns in the viewport
    bool failed = false;
};

struct Split {
    int strips = 1;             // 1: single-context path
    Worker workers[MAX_STRIPS];  // strips 1..strips-1; strip 0 is the main thread's
    std::mutex lock;
    std::condition_variable wake, done, all_set_up;
    long job = 0;               // the frame the workers draw
    int pending = 0;            // workers not finished with it
    int set_up = 0;             // contexts (main included) set up for it
    // Held by the context setting its strip up (see set_up_alone).
    std::mutex setup_lock;
    bool quit = false;
    // The frame being drawn, valid while pending > 0.
    const ChunkPassState* state = nullptr;
    const std::vector<ChunkPassItem>* items = nullptr;
    uint32_t flush_vertices = 0;
    GLFWwindow* main_window = nullptr;
    int viewport[4] = {};       // the window's viewport
    int width = 0, height = 0;  // the window's framebuffer
    int generation = 0;         // bumped when the textures are remade
    int texture_width = 0, texture_height = 0;
    unsigned depth_format = GL_DEPTH24_STENCIL8;
    bool checked = false;       // the first copy's errors were looked at
};

Split split;

void flip_rows(GLenum target) {
    if (glFramebufferParameteri) glFramebufferParameteri(target, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    else glFramebufferParameteriMESA(target, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
}

// The first draw a context makes with a newly bound texture has llvmpipe
// look through every context's scenes (which textures they read and write),
// without the locks the other contexts change their scenes under (a context
// changes its scene when it draws or clears); done while another context
// draws, it reads freed memory now and then and crashes. So each context sets
// its strip's state up, then makes that first draw, one that covers no pixel,
// with the setup lock held, and none clears or draws before all have made it
// (arrive_set_up): while they clear and draw, nothing is bound anew. The
// workers and the main thread make no other GL call between their frames.
// Meshes made before a settings change may be display lists among vertex
// buffers, and the two are drawn with different programs: the first draw is
// made with each kind the strip draws.
void prime_draw(const ChunkPassState& s, const ChunkPassItem* items, int count, int x0, int x1) {
    bool list_done = false, buffer_done = false;
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glScissor(0, 0, 0, 0);
    for (int i = 0; i < count && !(list_done && buffer_done); i++) {
        const ChunkPassItem& it = items[i];
        if (it.x1 <= x0 || it.x0 >= x1) continue;
        bool list = it.mesh->display_list != 0;
        if (list ? list_done : (buffer_done || !it.mesh->vertex_buffer || !it.mesh->count)) continue;
        apply_modelview(s.view, it.model);
        int first = 0, n = (int)std::min<uint32_t>(4, it.mesh->count);
        mesh_buffer_draw_runs(it.mesh, MESH_FORMAT_I16_QUADS, &first, &n, 1);
        (list ? list_done : buffer_done) = true;
    }
    glScissor(box[0], box[1], box[2], box[3]);
}

// Counts this context set up and waits until every context of the frame is.
void arrive_set_up() {
    std::unique_lock<std::mutex> l(split.lock);
    if (++split.set_up == split.strips) split.all_set_up.notify_all();
    else split.all_set_up.wait(l, [] { return split.set_up == split.strips; });
}

// Sets the worker's strip up and makes its first draw with the setup lock
// held; false when its framebuffer is not complete.
bool worker_set_up(Worker* w) {
    const ChunkPassState& s = *split.state;
    if (w->attached_generation != split.generation) {
        std::lock_guard<std::mutex> guard(split.setup_lock);
        if (!w->fbo) glGenFramebuffers(1, &w->fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, w->fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, w->colour, 0);
        if (split.depth_format == GL_DEPTH24_STENCIL8)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, w->depth, 0);
        else
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, w->depth, 0);
        // Stored top row first, as the window is: the driver then draws into
        // it exactly as into the window (the same rows for each vertex, the
        // same edge rule), and the copy is a plain copy of the same format.
        flip_rows(GL_FRAMEBUFFER);
        w->attached_generation = split.generation;
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            w->failed = true;
            return false;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, w->fbo);
    glViewport(split.viewport[0], split.viewport[1], split.viewport[2], split.viewport[3]);
    glScissor(split.viewport[0] + w->x0, 0, w->x1 - w->x0, split.height);
    glEnable(GL_SCISSOR_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(s.projection);
    apply_modelview(s.view, IDENTITY);
    chunk_pass_fog(s);
    glShadeModel(s.smooth_shading ? GL_SMOOTH : GL_FLAT);
    std::lock_guard<std::mutex> guard(split.setup_lock);
    prime_draw(s, split.items->data(), (int)split.items->size(), w->x0, w->x1);
    return true;
}

void worker_frame(Worker* w) {
    bool ok = worker_set_up(w);
    arrive_set_up();
    if (!ok) return;
    const ChunkPassState& s = *split.state;
    // The first draw covered no pixel: clearing after it is clearing before.
    glClearColor(s.clear_colour[0], s.clear_colour[1], s.clear_colour[2], s.clear_colour[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    chunk_pass_draw(s, split.items->data(), (int)split.items->size(), w->x0, w->x1, split.flush_vertices);
    // The next frame starts from the state every frame starts from.
    chunk_pass_fog_undo(s.smooth_fog);
    // The main thread copies the strip once this returns.
    glFinish();
}

void worker_main(Worker* w, long seen) {
    glfwMakeContextCurrent(w->window);
    // The fixed state of the chunk pass, as start-up sets it on the main context.
    gl_fixed_state();
    for (;;) {
        {
            std::unique_lock<std::mutex> l(split.lock);
            split.wake.wait(l, [&] { return split.quit || split.job != seen; });
            if (split.quit) break;
            seen = split.job;
        }
        worker_frame(w);
        {
            std::lock_guard<std::mutex> l(split.lock);
            if (--split.pending == 0) split.done.notify_one();
        }
    }
    if (w->fbo) glDeleteFramebuffers(1, &w->fbo);
    w->fbo = 0;
    glfwMakeContextCurrent(nullptr);
}

bool software_renderer(const char* renderer) {
    return strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe") || strstr(renderer, "swrast");
}

void free_textures() {
    for (int i = 1; i < split.strips; i++) {
        Worker& w = split.workers[i];
        if (w.read_fbo) glDeleteFramebuffers(1, &w.read_fbo);
        if (w.colour) glDeleteTextures(1, &w.colour);
        if (w.depth) glDeleteTextures(1, &w.depth);
        w.read_fbo = w.colour = w.depth = 0;
    }
    split.texture_width = split.texture_height = 0;
}

unsigned make_texture(unsigned internal, unsigned format, unsigned type, int width, int height) {
    unsigned t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)internal, width, height, 0, format, type, nullptr);
    return t;
}

// Colour and depth textures of the window's size for each worker, and the
// main context's framebuffers to copy from them. False on a failure.
bool make_textures(int width, int height) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    free_textures();
    bool ok = true;
    for (int i = 1; i < split.strips && ok; i++) {
        Worker& w = split.workers[i];
        w.colour = make_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, width, height);
        if (split.depth_format == GL_DEPTH24_STENCIL8)
            w.depth = make_texture(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, width, height);
        else
            w.depth = make_texture(split.depth_format, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, width, height);
        glGenFramebuffers(1, &w.read_fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, w.read_fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, w.colour, 0);
        if (split.depth_format == GL_DEPTH24_STENCIL8)
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, w.depth, 0);
        else
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, w.depth, 0);
        flip_rows(GL_READ_FRAMEBUFFER);
        ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    split.texture_width = width;
    split.texture_height = height;
    split.generation++;
    return ok;
}

// Gives up the split for good (a failure on some context): the single path
// from now on.
void fall_back(const char* why) {
    log_error("World pass: %s; drawing it on one context", why);
    worldsplit_shutdown();
}

int strips_wanted(const char* renderer) {
    if (const char* forced = getenv("CQ_WORLD_STRIPS")) {
        int n = atoi(forced);
        return n < 1 ? 1 : (n > MAX_STRIPS ? MAX_STRIPS : n);
    }
    if (!software_renderer(renderer)) return 1;
    // Measured on the demo map's flight: on 3 and 4 CPUs the strips only
    // share the same cores (frames got slower); on 6, 4 strips cut the
    // slowest frames by a third.
    return chunk_usable_processors() >= 6 ? 4 : 1;
}

}  // namespace

void chunk_pass_fog(const ChunkPassState& s) {
    float rd = s.render_distance;
    float fog_opaque[4] = {s.fog_colour[0], s.fog_colour[1], s.fog_colour[2], 1.0f};
    apply_modelview(s.view, IDENTITY);
    if (s.smooth_fog) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_DIFFUSE);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, fog_opaque);
        // A narrow spot high above the camera lights the circle around it; the
        // negative ambient cancels the fog-coloured light-model ambient there.
        float position[4] = {s.camera_x, 64.0f * rd / 16.0f, s.camera_z, 1.0f};
        float direction[3] = {0.0f, -1.0f, 0.0f};
        float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float ambient[4] = {-s.fog_colour[0], -s.fog_colour[1], -s.fog_colour[2], 1.0f};
        glLightfv(GL_LIGHT1, GL_POSITION, position);
        glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
        glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
        glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 14.6304455f);
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128.0f);
        glNormal3f(0.0f, 1.0f, 0.0f);
    } else {
        // The fog gradient covers the square of side 2 rd around the camera and
        // blends each fragment towards the fog colour by its texel.
        float sc = 1.0f / (2.0f * rd);
        float plane_t[4] = {sc, 0.0f, 0.0f, 0.5f - s.camera_x * sc};
        float plane_s[4] = {0.0f, 0.0f, sc, 0.5f - s.camera_z * sc};
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, s.fog_texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, fog_opaque);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(GL_T, GL_EYE_PLANE, plane_t);
        glTexGenfv(GL_S, GL_EYE_PLANE, plane_s);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glActiveTexture(GL_TEXTURE0);
    }
}

void chunk_pass_fog_undo(bool smooth_fog) {
    if (smooth_fog) {
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHTING);
        float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glDisable(GL_FOG);
    } else {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
    }
}

int chunk_pass_draw(const ChunkPassState& s, const ChunkPassItem* items, int count, int x0, int x1,
                    uint32_t flush_vertices) {
    int drawn = 0;
    uint32_t unflushed = 0;
    for (int i = 0; i < count; i++) {
        const ChunkPassItem& it = items[i];
        if (it.x1 <= x0 || it.x0 >= x1) continue;
        apply_modelview(s.view, it.model);
        if (it.runs > 0 || it.mesh->display_list)
            mesh_buffer_draw_runs(it.mesh, MESH_FORMAT_I16_QUADS, it.first, it.count, it.runs);
        drawn++;
        // A software rasteriser (llvmpipe) sets triangles up on this thread and
        // only starts its rasteriser threads at a flush: handing the chunks over
        // in batches lets them fill the near chunks' pixels while this thread
        // still sets up the far ones, instead of all of it after the last draw.
        unflushed += it.vertices;
        if (unflushed >= flush_vertices) {
            glFlush();
            unflushed = 0;
        }
    }
    return drawn;
}

void worldsplit_init(GLFWwindow* main_window, int strips) {
    worldsplit_shutdown();
    const char* renderer = gl_string(GL_RENDERER);
    int wanted = strips > 0 ? std::min(strips, MAX_STRIPS) : strips_wanted(renderer);
    GLint samples = 0, depth_bits = 0, stencil_bits = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
    gl_clear_errors();
    if (wanted > 1 && samples > 0) wanted = 1;
    bool flip = GLEW_MESA_framebuffer_flip_y && (glFramebufferParameteri || glFramebufferParameteriMESA);
    if (wanted > 1 && !(glBlitFramebuffer && glGenFramebuffers && flip && depth_bits == 24)) wanted = 1;
    split.depth_format = stencil_bits == 8 ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
    if (wanted > 1) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        int made = 1;
        for (; made < wanted; made++) {
            GLFWwindow* w = glfwCreateWindow(1, 1, "world strip", nullptr, main_window);
            if (!w) break;
            split.workers[made].window = w;
        }
        glfwDefaultWindowHints();
        glfwMakeContextCurrent(main_window);
        if (made < wanted) {
            log_error("World pass: could not make a context for strip %d", made);
            for (int i = 1; i < made; i++) glfwDestroyWindow(split.workers[i].window);
            for (int i = 1; i < made; i++) split.workers[i].window = nullptr;
            wanted = 1;
        }
    }
    split.strips = wanted;
    split.main_window = main_window;
    split.quit = false;
    split.checked = false;
    for (int i = 1; i < split.strips; i++) {
        split.workers[i].failed = false;
        split.workers[i].attached_generation = -1;
        split.workers[i].thread = std::thread(worker_main, &split.workers[i], split.job);
    }
    if (split.strips > 1)
        log_info("World pass in %d strips, one context each", split.strips);
    else
        log_info("World pass on one context");
}

void worldsplit_shutdown() {
    if (split.strips <= 1) return;
    {
        std::lock_guard<std::mutex> l(split.lock);
        split.quit = true;
    }
    split.wake.notify_all();
    for (int i = 1; i < split.strips; i++) {
        Worker& w = split.workers[i];
        if (w.thread.joinable()) w.thread.join();
    }
    free_textures();
    for (int i = 1; i < split.strips; i++) {
        Worker& w = split.workers[i];
        if (w.window) glfwDestroyWindow(w.window);
        w.window = nullptr;
    }
    split.strips = 1;
}

int worldsplit_strips() {
    return split.strips;
}

bool worldsplit_draw(const ChunkPassState& s, const std::vector<ChunkPassItem>& items, int width, int height,
                     int* drawn) {
    if (split.strips <= 1) return false;
    // The strips are as large as the window's framebuffer and drawn with its
    // viewport, so every vertex lands on the same position in the same rows.
    int fb_width = 0, fb_height = 0;
    glfwGetFramebufferSize(split.main_window, &fb_width, &fb_height);
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    if (fb_width <= 0 || fb_height <= 0 || vp[2] != width || vp[3] != height) return false;
    if (fb_width != split.texture_width || fb_height != split.texture_height) {
        if (!make_textures(fb_width, fb_height)) {
            fall_back("the strip framebuffers are not complete");
            return false;
        }
        // The workers attach the new textures: they must exist for them.
        glFinish();
    }
    int n = split.strips;
    for (int i = 0; i < n; i++) {
        Worker& w = split.workers[i];
        w.x0 = width * i / n;
        w.x1 = width * (i + 1) / n;
    }
    {
        std::lock_guard<std::mutex> l(split.lock);
        split.state = &s;
        split.items = &items;
        // Each strip is handed to the rasteriser in one piece: the
        // rasteriser threads are shared by the contexts and take one piece at
        // a time, so flushing in batches only made the strips wait for each
        // other's pieces (measured: 17 ms median against 14 ms, 3 strips).
        split.flush_vertices = UINT32_MAX;
        for (int i = 0; i < 4; i++) split.viewport[i] = vp[i];
        split.width = fb_width;
        split.height = fb_height;
        split.pending = n - 1;
        split.set_up = 0;
        split.job++;
    }
    // What this context queued before (the clear) is handed over; the
    // uploads of this frame are already done.
    glFlush();
    split.wake.notify_all();

    const Worker& own = split.workers[0];
    glScissor(vp[0] + own.x0, 0, own.x1 - own.x0, fb_height);
    glEnable(GL_SCISSOR_TEST);
    {
        std::lock_guard<std::mutex> guard(split.setup_lock);
        prime_draw(s, items.data(), (int)items.size(), own.x0, own.x1);
    }
    arrive_set_up();
    chunk_pass_draw(s, items.data(), (int)items.size(), own.x0, own.x1, split.flush_vertices);
    glDisable(GL_SCISSOR_TEST);
    {
        std::unique_lock<std::mutex> l(split.lock);
        split.done.wait(l, [] { return split.pending == 0; });
        split.state = nullptr;
        split.items = nullptr;
    }
    bool failed = false;
    for (int i = 1; i < n; i++) failed = failed || split.workers[i].failed;
    if (failed) {
        fall_back("a strip framebuffer is not complete");
        return false;
    }
    GLbitfield depth_stencil = split.depth_format == GL_DEPTH24_STENCIL8 ? GL_STENCIL_BUFFER_BIT : 0;
    for (int i = 1; i < n; i++) {
        const Worker& w = split.workers[i];
        glBindFramebuffer(GL_READ_FRAMEBUFFER, w.read_fbo);
        // Depth with stencil (of the same format as the window's) is copied
        // as it is; depth alone would be converted on the way and could
        // change in its last bit.
        glBlitFramebuffer(vp[0] + w.x0, 0, vp[0] + w.x1, fb_height, vp[0] + w.x0, 0, vp[0] + w.x1, fb_height,
                          GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | depth_stencil, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (!split.checked) {
        split.checked = true;
        GLenum e = glGetError();
        gl_clear_errors();
        if (e != GL_NO_ERROR) {
            fall_back("the strips cannot be copied into the window");
            return false;
        }
    }
    // Each item is drawn in the strips it covers: counted once.
    *drawn = (int)items.size();
    return true;
}
