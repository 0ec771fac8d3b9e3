// From clip space to quads of fragments: culling by cull distances, clipping in homogeneous space, the viewport
// transform, snapping to the sub-pixel grid, coverage of triangles (the top-left rule on 64-bit edge functions), of
// lines (rectangles of their width about the segment) and of points (squares), and interpolation.
//
// A vertex made by clipping is kept as weights of the primitive's own vertices in clip space, so that every value of
// it (position, clip distances, varyings) is the same combination of the values of those vertices.
#include "raster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

namespace {

constexpr double WindowLimit = 1 << 20; // pixels either side of the origin that window coordinates may reach
constexpr uint32_t MaxSubPixelBits = 8;
constexpr uint32_t MaxClipVertices = 32;

struct ClipVertex {
    std::array<double, 4> position = {};
    std::array<double, 3> weights = {}; // of the primitive's vertices
};

ClipVertex Mix(const ClipVertex& a, const ClipVertex& b, double t)
{
    ClipVertex v;
    for (int i = 0; i < 4; i++)
        v.position[i] = a.position[i] + t * (b.position[i] - a.position[i]);
    for (int i = 0; i < 3; i++)
        v.weights[i] = a.weights[i] + t * (b.weights[i] - a.weights[i]);
    return v;
}

// A vertex of a piece after the viewport transform: snapped x and y in units of 1 / (2 x 2^bits) pixels.
struct WindowVertex {
    int64_t x = 0, y = 0;
    double z = 0, invW = 0;
    const ClipVertex* clip = nullptr;
};

class Rasteriser {
public:
    Rasteriser(const RasterGeometryState& state, const RasterVertices& vertices, RasterFragmentSink& sink)
        : m_state(state), m_vertices(vertices), m_sink(sink)
    {
        const uint32_t bits = std::min(state.subPixelBits, MaxSubPixelBits);
        m_scale = int64_t(1) << bits;
        m_unitsPerPixel = 2 * m_scale;
        m_components = uint32_t(vertices.interpolation.size());
        const RasterViewport& vp = state.viewport;
        m_guardX = Band(state.guardBandX, vp.xScale, vp.xOffset);
        m_guardY = Band(state.guardBandY, vp.yScale, vp.yOffset);
        m_rect.x0 = std::max(state.scissor.x0, state.window.x0);
        m_rect.y0 = std::max(state.scissor.y0, state.window.y0);
        m_rect.x1 = std::min(state.scissor.x1, state.window.x1);
        m_rect.y1 = std::min(state.scissor.y1, state.window.y1);
    }

    void Draw(const RasterPrimitive& primitive)
    {
        m_primitive = &primitive;
        for (uint32_t i = 0; i < primitive.count; i++) {
            const uint32_t v = primitive.vertices[i];
            if (size_t(v) * 4 + 4 > m_vertices.positions.size()) return; // a vertex the caller did not give
            for (uint32_t c = 0; c < 4; c++) {
                m_original[i][c] = m_vertices.positions[v * 4 + c];
                if (!std::isfinite(m_original[i][c])) return;
            }
        }
        if (Culled(primitive)) return;
        switch (primitive.count) {
        case 1: DrawPoint(Original(0), PointSize(primitive.vertices[0]), true, 0); break;
        case 2: DrawLine(Original(0), Original(1), true, 0); break;
        case 3: DrawTriangle(); break;
        }
    }

    RasterDrawResult result;

private:
    static double Band(float band, float scale, float offset)
    {
        double b = std::isfinite(band) ? std::max(1.0, double(band)) : 1.0;
        if (scale != 0) b = std::min(b, (WindowLimit - std::fabs(double(offset))) / std::fabs(double(scale)));
        return std::max(b, 1.0);
    }

    ClipVertex Original(uint32_t i) const
    {
        ClipVertex v;
        for (int c = 0; c < 4; c++)
            v.position[c] = m_original[i][c];
        v.weights[i] = 1;
        return v;
    }

    float PointSize(uint32_t vertex) const
    {
        float size = vertex < m_vertices.pointSizes.size() ? m_vertices.pointSizes[vertex] : 1.0f;
        if (!(size == size)) size = m_state.pointSizeMin;
        return std::clamp(size, m_state.pointSizeMin, m_state.pointSizeMax);
    }

    // A clip distance of a vertex, as the same combination of the primitive's vertices' values.
    double ClipDistance(uint32_t index, const ClipVertex& v) const
    {
        const std::span<const float> values = m_vertices.clipDistances;
        const uint32_t perVertex = m_state.clipDistances;
        double d = 0;
        for (uint32_t i = 0; i < m_primitive->count; i++) {
            if (v.weights[i] == 0) continue;
            const size_t at = size_t(m_primitive->vertices[i]) * perVertex + index;
            d += v.weights[i] * (at < values.size() ? double(values[at]) : 0.0);
        }
        return d;
    }

    // A primitive goes when all its vertices lie outside one cull distance (a negative value).
    bool Culled(const RasterPrimitive& primitive) const
    {
        const uint32_t n = m_state.cullDistances;
        for (uint32_t c = 0; c < n; c++) {
            bool outside = true;
            for (uint32_t i = 0; i < primitive.count && outside; i++) {
                const size_t at = size_t(primitive.vertices[i]) * n + c;
                outside = at < m_vertices.cullDistances.size() && m_vertices.cullDistances[at] < 0;
            }
            if (outside) return true;
        }
        return false;
    }

    uint32_t PlaneCount() const { return 7 + m_state.clipDistances; }

    // The signed distance of a vertex from plane k: inside at zero or above. `band` widens x and y.
    double Plane(uint32_t k, const ClipVertex& v, bool band) const
    {
        const auto& p = v.position;
        const double gx = band ? m_guardX : 1.0, gy = band ? m_guardY : 1.0;
        switch (k) {
        case 0: return gx * p[3] + p[0];
        case 1: return gx * p[3] - p[0];
        case 2: return gy * p[3] + p[1];
        case 3: return gy * p[3] - p[1];
        case 4: return m_state.depthClamp ? 1.0 : p[2];
        case 5: return m_state.depthClamp ? 1.0 : p[3] - p[2];
        case 6: return p[3] - 1e-20; // never a w of zero or less, with or without the near plane
        default: return ClipDistance(k - 7, v);
        }
    }

    WindowVertex ToWindow(const ClipVertex& v) const
    {
        const RasterViewport& vp = m_state.viewport;
        const double invW = 1.0 / v.position[3];
        const double x = double(vp.xScale) * v.position[0] * invW + vp.xOffset;
        const double y = double(vp.yScale) * v.position[1] * invW + vp.yOffset;
        WindowVertex w;
        w.x = 2 * int64_t(std::floor(std::clamp(x, -WindowLimit, WindowLimit) * double(m_scale) + 0.5));
        w.y = 2 * int64_t(std::floor(std::clamp(y, -WindowLimit, WindowLimit) * double(m_scale) + 0.5));
        w.z = double(vp.zScale) * v.position[2] * invW + vp.zOffset;
        w.invW = invW;
        w.clip = &v;
        return w;
    }

    double Sample(int32_t pixel) const { return double((2 * int64_t(pixel) + 1) * m_scale); }

    // ---- Fragments ----

    void Begin(bool front)
    {
        m_out.primitive = m_primitive;
        m_out.frontFacing = front;
        m_out.quads.clear();
        m_out.varyings.clear();
    }

    void End()
    {
        if (m_out.quads.empty()) return;
        result.primitives++;
        result.quads += m_out.quads.size();
        for (const RasterQuad& q : m_out.quads)
            result.fragments += std::popcount(unsigned(q.coverage));
        m_sink.Fragments(m_out);
    }

    double ClampDepth(double z) const
    {
        if (m_state.depthClamp) {
            const double lo = std::min(m_state.depthMin, m_state.depthMax);
            const double hi = std::max(m_state.depthMin, m_state.depthMax);
            return std::clamp(z, lo, hi);
        }
        return std::clamp(z, 0.0, 1.0);
    }

    // One lane's values from its weights `lambda` of the piece's vertices, in screen space.
    void Interpolate(const WindowVertex* piece, uint32_t n, const double* lambda, double bias,
                     std::array<float, 4>& fragCoord, uint32_t* varyings) const
    {
        double invW = 0, z = 0;
        for (uint32_t j = 0; j < n; j++) {
            invW += lambda[j] * piece[j].invW;
            z += lambda[j] * piece[j].z;
        }
        fragCoord[2] = float(ClampDepth(z + bias));
        fragCoord[3] = float(invW);
        if (m_components == 0) return;
        // Weights of the primitive's vertices: in clip space (perspective) and in screen space (no perspective).
        double smooth[3] = {}, linear[3] = {};
        for (uint32_t j = 0; j < n; j++) {
            const double mu = lambda[j] * piece[j].invW / invW;
            for (uint32_t i = 0; i < m_primitive->count; i++) {
                const double b = piece[j].clip->weights[i];
                smooth[i] += mu * b;
                linear[i] += lambda[j] * b * m_original[i][3] * piece[j].invW;
            }
        }
        const auto& span = m_vertices.varyings;
        for (uint32_t c = 0; c < m_components; c++) {
            const RasterInterpolation kind = m_vertices.interpolation[c];
            if (kind == RasterInterpolation::Flat) {
                const size_t at = size_t(m_primitive->provoking) * m_components + c;
                varyings[c] = at < span.size() ? span[at] : 0;
                continue;
            }
            const double* weights = kind == RasterInterpolation::Smooth ? smooth : linear;
            double value = 0;
            for (uint32_t i = 0; i < m_primitive->count; i++) {
                const size_t at = size_t(m_primitive->vertices[i]) * m_components + c;
                if (weights[i] != 0 && at < span.size()) value += weights[i] * double(std::bit_cast<float>(span[at]));
            }
            varyings[c] = std::bit_cast<uint32_t>(float(value));
        }
    }

    RasterQuad& AddQuad(int32_t x, int32_t y, uint8_t coverage)
    {
        RasterQuad& q = m_out.quads.emplace_back();
        q.x = x;
        q.y = y;
        q.coverage = coverage;
        for (uint32_t l = 0; l < 4; l++) {
            q.fragCoord[l][0] = float(x + int32_t(l & 1)) + 0.5f;
            q.fragCoord[l][1] = float(y + int32_t(l >> 1)) + 0.5f;
        }
        m_out.varyings.resize(m_out.quads.size() * 4 * m_components);
        return q;
    }

    uint32_t* LaneVaryings(uint32_t lane)
    {
        return m_out.varyings.data() + ((m_out.quads.size() - 1) * 4 + lane) * m_components;
    }

    bool InRect(int32_t x, int32_t y) const
    {
        return x >= m_rect.x0 && x < m_rect.x1 && y >= m_rect.y0 && y < m_rect.y1;
    }

    // The pixel range [first, last] whose samples lie in [lo, hi] (in sub-pixel units), cut to the rectangle.
    void Span(int64_t lo, int64_t hi, int32_t rectLo, int32_t rectHi, int32_t& first, int32_t& last) const
    {
        const int64_t u = m_unitsPerPixel;
        auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        first = int32_t(std::max<int64_t>(floorDiv(lo, u) - 1, rectLo));
        last = int32_t(std::min<int64_t>(floorDiv(hi, u) + 1, int64_t(rectHi) - 1));
    }

    // ---- Triangles ----

    // Edge function of a -> b at p: positive on the side that an anticlockwise turn from a -> b reaches in x-right,
    // y-down coordinates (the interior of a triangle whose doubled area E(a, b, c) is positive).
    static int64_t Edge(const WindowVertex& a, const WindowVertex& b, int64_t px, int64_t py)
    {
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    }

    // Top or left edge, for an interior on the positive side: the interior lies to the right of a non-horizontal
    // edge (dy < 0), or below a horizontal one (dx > 0).
    static bool TopLeft(const WindowVertex& a, const WindowVertex& b)
    {
        const int64_t dy = b.y - a.y, dx = b.x - a.x;
        return dy < 0 || (dy == 0 && dx > 0);
    }

    // The slope term of the depth bias, max(|dz/dx|, |dz/dy|), and the plane's largest |z|, from window vertices.
    static double Slope(const WindowVertex& a, const WindowVertex& b, const WindowVertex& c, double unitsPerPixel)
    {
        const double x1 = double(b.x - a.x) / unitsPerPixel, y1 = double(b.y - a.y) / unitsPerPixel;
        const double x2 = double(c.x - a.x) / unitsPerPixel, y2 = double(c.y - a.y) / unitsPerPixel;
        const double z1 = b.z - a.z, z2 = c.z - a.z;
        const double d = x1 * y2 - x2 * y1;
        if (d == 0) return 0;
        return std::max(std::fabs((z1 * y2 - z2 * y1) / d), std::fabs((z2 * x1 - z1 * x2) / d));
    }

    double Bias(double slope, double maxZ) const
    {
        const RasterDepthBias& b = m_state.depthBias;
        if (!b.enable) return 0;
        double r;
        if (m_state.depthUnormBits != 0) {
            r = std::ldexp(1.0, -int(m_state.depthUnormBits));
        } else {
            const int e = maxZ == 0 ? -126 : std::max(std::ilogb(maxZ), -126);
            r = std::ldexp(1.0, e - 23);
        }
        double o = slope * b.slope + r * b.constant;
        if (b.clamp > 0) o = std::min(o, double(b.clamp));
        if (b.clamp < 0) o = std::max(o, double(b.clamp));
        return std::isfinite(o) ? o : 0;
    }

    void DrawTriangle()
    {
        ClipVertex polygon[MaxClipVertices];
        uint32_t n = 3;
        for (uint32_t i = 0; i < 3; i++)
            polygon[i] = Original(i);
        if (!ClipPolygon(polygon, n)) return;

        WindowVertex window[MaxClipVertices];
        for (uint32_t i = 0; i < n; i++)
            window[i] = ToWindow(polygon[i]);
        // Twice the signed area, sum of x_i y_i+1 - x_i+1 y_i: Vulkan's area is minus half of it.
        __int128 sum = 0;
        for (uint32_t i = 0; i < n; i++) {
            const WindowVertex &a = window[i], &b = window[(i + 1) % n];
            sum += __int128(a.x) * b.y - __int128(b.x) * a.y;
        }
        if (sum == 0) return;
        const bool positiveArea = sum < 0; // Vulkan's a > 0
        const bool front = m_state.frontClockwise ? !positiveArea : positiveArea;
        if ((front && m_state.cullFront) || (!front && m_state.cullBack)) return;

        double bias = 0;
        if (m_state.depthBias.enable) {
            double slope = 0, maxZ = 0;
            for (uint32_t i = 1; i + 1 < n && slope == 0; i++)
                slope = Slope(window[0], window[i], window[i + 1], double(m_unitsPerPixel));
            for (uint32_t i = 0; i < n; i++)
                maxZ = std::max(maxZ, std::fabs(window[i].z));
            bias = Bias(slope, maxZ);
        }

        if (m_state.polygonMode != RasterPolygonMode::Fill) {
            // The triangle's own edges or vertices, each clipped as a line or a point of its own.
            Begin(front);
            for (uint32_t i = 0; i < 3; i++) {
                if (m_state.polygonMode == RasterPolygonMode::Point)
                    DrawPoint(Original(i), PointSize(m_primitive->vertices[i]), false, bias);
                else
                    DrawLine(Original(i), Original((i + 1) % 3), false, bias);
            }
            End();
            return;
        }
        Begin(front);
        for (uint32_t i = 1; i + 1 < n; i++)
            FillTriangle(window[0], window[i], window[i + 1], sum < 0, bias);
        End();
    }

    // Sutherland-Hodgman against each plane; false when nothing is left.
    bool ClipPolygon(ClipVertex* polygon, uint32_t& n) const
    {
        const uint32_t planes = PlaneCount();
        uint32_t outside = 0;
        for (uint32_t k = 0; k < planes; k++)
            for (uint32_t i = 0; i < n; i++)
                if (Plane(k, polygon[i], true) < 0) outside |= 1u << k;
        if (outside == 0) return true;
        ClipVertex scratch[MaxClipVertices];
        for (uint32_t k = 0; k < planes; k++) {
            if (!(outside & (1u << k))) continue;
            uint32_t m = 0;
            for (uint32_t i = 0; i < n; i++) {
                const ClipVertex &a = polygon[i], &b = polygon[(i + 1) % n];
                const double da = Plane(k, a, true), db = Plane(k, b, true);
                if (da >= 0) scratch[m++] = a;
                if ((da >= 0) != (db >= 0) && m < MaxClipVertices) scratch[m++] = Mix(a, b, da / (da - db));
                if (m >= MaxClipVertices) break;
            }
            n = m;
            std::copy(scratch, scratch + n, polygon);
            if (n < 3) return false;
        }
        return true;
    }

    // One piece of a polygon; `negative` is the polygon's winding (sum < 0), which a piece must share to be drawn.
    void FillTriangle(WindowVertex a, WindowVertex b, WindowVertex c, bool negative, double bias)
    {
        // Orient the piece so that its interior is where every edge function is positive.
        int64_t area = Edge(a, b, c.x, c.y);
        if (area == 0 || (area < 0) != negative) return; // flattened or turned over by snapping
        if (area < 0) {
            std::swap(b, c);
            area = -area;
        }
        const WindowVertex piece[3] = {a, b, c};
        const bool tl0 = TopLeft(b, c), tl1 = TopLeft(c, a), tl2 = TopLeft(a, b);
        int32_t x0, x1, y0, y1;
        Span(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), m_rect.x0, m_rect.x1, x0, x1);
        Span(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), m_rect.y0, m_rect.y1, y0, y1);
        if (x0 > x1 || y0 > y1) return;
        const double invArea = 1.0 / double(area);
        for (int32_t qy = y0 & ~1; qy <= y1; qy += 2) {
            for (int32_t qx = x0 & ~1; qx <= x1; qx += 2) {
                int64_t e[4][3];
                uint8_t coverage = 0;
                for (uint32_t l = 0; l < 4; l++) {
                    const int32_t px = qx + int32_t(l & 1), py = qy + int32_t(l >> 1);
                    const int64_t sx = (2 * int64_t(px) + 1) * m_scale, sy = (2 * int64_t(py) + 1) * m_scale;
                    e[l][0] = Edge(b, c, sx, sy);
                    e[l][1] = Edge(c, a, sx, sy);
                    e[l][2] = Edge(a, b, sx, sy);
                    const bool inside = (e[l][0] > 0 || (e[l][0] == 0 && tl0)) &&
                                        (e[l][1] > 0 || (e[l][1] == 0 && tl1)) &&
                                        (e[l][2] > 0 || (e[l][2] == 0 && tl2));
                    if (inside && InRect(px, py)) coverage |= uint8_t(1u << l);
                }
                if (coverage == 0) continue;
                RasterQuad& q = AddQuad(qx, qy, coverage);
                for (uint32_t l = 0; l < 4; l++) {
                    const double lambda[3] = {double(e[l][0]) * invArea, double(e[l][1]) * invArea,
                                              double(e[l][2]) * invArea};
                    Interpolate(piece, 3, lambda, bias, q.fragCoord[l], LaneVaryings(l));
                }
            }
        }
    }

    // ---- Lines ----

    // Clips the segment; `own` starts and ends a primitive of its own (a line, not a polygon's edge).
    void DrawLine(const ClipVertex& a0, const ClipVertex& b0, bool own, double bias)
    {
        double t0 = 0, t1 = 1;
        for (uint32_t k = 0; k < PlaneCount(); k++) {
            const double da = Plane(k, a0, true), db = Plane(k, b0, true);
            if (da < 0 && db < 0) return;
            if (da < 0) t0 = std::max(t0, da / (da - db));
            if (db < 0) t1 = std::min(t1, da / (da - db));
        }
        if (t0 > t1) return;
        const ClipVertex a = t0 > 0 ? Mix(a0, b0, t0) : a0, b = t1 < 1 ? Mix(a0, b0, t1) : b0;
        const WindowVertex wa = ToWindow(a), wb = ToWindow(b);
        const double u = double(m_unitsPerPixel);
        const double ax = double(wa.x) / u, ay = double(wa.y) / u, bx = double(wb.x) / u, by = double(wb.y) / u;
        const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
        if (length2 == 0) return;
        if (own) Begin(true);
        // The rectangle of the line's width about the segment, snapped, as two triangles.
        const double half = 0.5 * std::max(m_state.lineWidth, 1.0f) / std::sqrt(length2);
        const double nx = -dy * half, ny = dx * half;
        auto corner = [&](double x, double y) {
            WindowVertex v;
            v.x = 2 * int64_t(std::floor(x * double(m_scale) + 0.5));
            v.y = 2 * int64_t(std::floor(y * double(m_scale) + 0.5));
            return v;
        };
        const WindowVertex c[4] = {corner(ax + nx, ay + ny), corner(bx + nx, by + ny), corner(bx - nx, by - ny),
                                   corner(ax - nx, ay - ny)};
        const WindowVertex piece[2] = {wa, wb};
        auto lineLambda = [&](int32_t px, int32_t py, double* lambda) {
            const double t = ((px + 0.5 - ax) * dx + (py + 0.5 - ay) * dy) / length2;
            lambda[0] = 1 - t;
            lambda[1] = t;
        };
        Cover(
            c[0], c[1], c[2], [&](int32_t px, int32_t py) { return LineCovered(c, px, py); }, piece, 2, lineLambda,
            bias);
        if (own) End();
    }

    // Inside the rectangle of corners c (either winding), by the top-left rule on its two triangles.
    bool LineCovered(const WindowVertex* c, int32_t px, int32_t py) const
    {
        const int64_t sx = (2 * int64_t(px) + 1) * m_scale, sy = (2 * int64_t(py) + 1) * m_scale;
        return InTriangle(c[0], c[1], c[2], sx, sy) || InTriangle(c[0], c[2], c[3], sx, sy);
    }

    static bool InTriangle(WindowVertex a, WindowVertex b, WindowVertex c, int64_t sx, int64_t sy)
    {
        const int64_t area = Edge(a, b, c.x, c.y);
        if (area == 0) return false;
        if (area < 0) std::swap(b, c);
        auto in = [&](const WindowVertex& p, const WindowVertex& q) {
            const int64_t e = Edge(p, q, sx, sy);
            return e > 0 || (e == 0 && TopLeft(p, q));
        };
        return in(b, c) && in(c, a) && in(a, b);
    }

    // Walks the quads of the bounds of a, b, c and the other corner (the rectangle's fourth corner is the mirror of
    // b in the segment a-c), emitting covered ones with their lanes' values.
    template <typename Covered, typename Lambda>
    void Cover(const WindowVertex& a, const WindowVertex& b, const WindowVertex& c, Covered covered,
               const WindowVertex* piece, uint32_t n, Lambda lambdaOf, double bias)
    {
        const int64_t dx = a.x + c.x - b.x, dy = a.y + c.y - b.y; // the fourth corner
        int32_t x0, x1, y0, y1;
        Span(std::min({a.x, b.x, c.x, dx}), std::max({a.x, b.x, c.x, dx}), m_rect.x0, m_rect.x1, x0, x1);
        Span(std::min({a.y, b.y, c.y, dy}), std::max({a.y, b.y, c.y, dy}), m_rect.y0, m_rect.y1, y0, y1);
        for (int32_t qy = y0 & ~1; qy <= y1; qy += 2) {
            for (int32_t qx = x0 & ~1; qx <= x1; qx += 2) {
                uint8_t coverage = 0;
                for (uint32_t l = 0; l < 4; l++) {
                    const int32_t px = qx + int32_t(l & 1), py = qy + int32_t(l >> 1);
                    if (InRect(px, py) && covered(px, py)) coverage |= uint8_t(1u << l);
                }
                if (coverage == 0) continue;
                RasterQuad& q = AddQuad(qx, qy, coverage);
                for (uint32_t l = 0; l < 4; l++) {
                    double lambda[3] = {1, 0, 0};
                    lambdaOf(qx + int32_t(l & 1), qy + int32_t(l >> 1), lambda);
                    Interpolate(piece, n, lambda, bias, q.fragCoord[l], LaneVaryings(l));
                    q.pointCoord[l] = m_pointCoord(qx + int32_t(l & 1), qy + int32_t(l >> 1));
                }
            }
        }
    }

    // ---- Points ----

    void DrawPoint(const ClipVertex& v, float size, bool own, double bias)
    {
        // A point is kept whole or dropped by its vertex alone, against the view volume itself.
        for (uint32_t k = 0; k < PlaneCount(); k++)
            if (Plane(k, v, false) < 0) return;
        const WindowVertex w = ToWindow(v);
        const double u = double(m_unitsPerPixel);
        const double cx = double(w.x) / u, cy = double(w.y) / u, half = 0.5 * double(size);
        const WindowVertex piece[1] = {w};
        // The square [cx - s/2, cx + s/2) x [cy - s/2, cy + s/2): its left and top edges are in it.
        auto covered = [&](int32_t px, int32_t py) {
            const double sx = px + 0.5 - cx, sy = py + 0.5 - cy;
            return sx >= -half && sx < half && sy >= -half && sy < half;
        };
        auto corner = [&](double x, double y) {
            WindowVertex c;
            c.x = int64_t(std::floor(x * u));
            c.y = int64_t(std::floor(y * u));
            return c;
        };
        m_pointCoord = [cx, cy, size](int32_t px, int32_t py) {
            return std::array<float, 2>{float(0.5 + (px + 0.5 - cx) / size), float(0.5 + (py + 0.5 - cy) / size)};
        };
        if (own) Begin(true);
        Cover(
            corner(cx - half, cy - half), corner(cx + half, cy - half), corner(cx + half, cy + half), covered, piece, 1,
            [](int32_t, int32_t, double*) {}, bias);
        if (own) End();
        m_pointCoord = NoPointCoord;
    }

    static std::array<float, 2> NoPointCoord(int32_t, int32_t) { return {0, 0}; }

    const RasterGeometryState& m_state;
    const RasterVertices& m_vertices;
    RasterFragmentSink& m_sink;
    int64_t m_scale = 16, m_unitsPerPixel = 32;
    uint32_t m_components = 0;
    double m_guardX = 1, m_guardY = 1;
    RasterRect m_rect;
    const RasterPrimitive* m_primitive = nullptr;
    double m_original[3][4] = {};
    std::function<std::array<float, 2>(int32_t, int32_t)> m_pointCoord = NoPointCoord;
    RasterQuads m_out;
};

} // namespace

RasterDrawResult RasterDraw(const RasterGeometryState& state, const RasterVertices& vertices,
                            std::span<const RasterPrimitive> primitives, RasterFragmentSink& sink)
{
    Rasteriser rasteriser(state, vertices, sink);
    for (const RasterPrimitive& primitive : primitives)
        rasteriser.Draw(primitive);
    return rasteriser.result;
}
