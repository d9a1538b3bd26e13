// The maths every frame leans on: matrix products and inverses, point transforms, the picking tests and
// the sphere-against-mesh push of the collision grid.
#include "engine/core/Collision.h"
#include "engine/core/Cylinder.h"
#include "engine/core/Math.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Passing both operands through DoNotOptimize on every pass makes them look changed, so the
// product of two constant matrices cannot be computed once and lifted out of the loop.
void MatrixMultiplyBench(benchmark::State& state) {
    SMatrix a = MatrixRotationYawPitchRoll(0.3f, 0.2f, 0.1f), b = MatrixTranslation(1, 2, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        SMatrix c = a * b;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(MatrixMultiplyBench);

void MatrixInverseBench(benchmark::State& state) {
    // A rotation followed by a translation gives an inverse with both a rotated part and a moved
    // offset to compute.
    SMatrix m = MatrixRotationYawPitchRoll(0.3f, 0.2f, 0.1f) * MatrixTranslation(1, 2, 3), out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(MatrixInverse(out, m));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(MatrixInverseBench);

void TransformCoordBench(benchmark::State& state) {
    // There are 1024 copies of the point (1, 2, 3), and both strides are sizeof(SVec3), so input
    // and output are tightly packed arrays.
    std::vector<SVec3> in(1024, SVec3{1, 2, 3}), out(1024);
    const SMatrix m = MatrixPerspectiveFovLH(0.8f, 1.33f, 1, 100) * MatrixTranslation(1, 2, 3);
    for (auto _ : state) {
        TransformCoordArray(out.data(), sizeof(SVec3), in.data(), sizeof(SVec3), m, in.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Items are points, so the reported rate is points transformed per second (1024 per pass).
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(TransformCoordBench);

void RayHitsCylinderBench(benchmark::State& state) {
    float x = 0.3f;
    for (auto _ : state) {
        // Marking x as touched keeps the call from being folded into a constant.
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(RayHitsCylinder(x, 1, -10, 0.01f, 0, 1, 0, 0, 0, 1, 4));
    }
}
BENCHMARK(RayHitsCylinderBench);

void CollideSphereMeshBench(benchmark::State& state) {
    // A 32 x 32 grid of quads standing as a wall in the plane z = 0.
    const int n = 32;
    std::vector<SVec3> vertices;
    std::vector<uint16_t> indices;
    // This makes (n + 1) x (n + 1) = 1089 vertices, laid out row by row, so vertex (x, y) sits at
    // index y * 33 + x, well inside uint16_t.
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            vertices.push_back({static_cast<float>(x), static_cast<float>(y), 0});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // For example, the quad at x = 0, y = 0 gives the triangles (0, 1, 33) and (1, 34,
            // 33). The last quad reaches index 1054 + 34 = 1088, the final vertex.
            const auto i = static_cast<uint16_t>(y * (n + 1) + x);
            const uint16_t quad[6] = {i,
                                      static_cast<uint16_t>(i + 1),
                                      static_cast<uint16_t>(i + n + 1),
                                      static_cast<uint16_t>(i + 1),
                                      static_cast<uint16_t>(i + n + 2),
                                      static_cast<uint16_t>(i + n + 1)};
            indices.insert(indices.end(), quad, quad + 6);
        }
    SMeshView view;
    // 32 x 32 quads at two triangles each gives 2048 faces.
    view.faceCount = static_cast<uint32_t>(indices.size() / 3);
    view.vertexCount = static_cast<uint32_t>(vertices.size());
    view.vertexStride = sizeof(SVec3);
    view.indices = indices.data();
    view.vertices = vertices.data();
    // The translation (5, 0, 5) moves the wall to z = 5, spanning x 5 to 37 and y 0 to 32.
    const SMatrix world = MatrixTranslation(5, 0, 5);
    for (auto _ : state) {
        // These are built fresh on each pass so that every call starts from the same sphere, 0.4
        // in front of the wall and heading to 2.0 behind it, with radius 0.6.
        SVec3 centre{21.3f, 1.5f, 5.4f}, target{21.3f, 1.5f, 3.0f};
        benchmark::DoNotOptimize(CollideSphereMesh(centre, target, 0.6f, &view, &world));
        benchmark::DoNotOptimize(centre);
    }
    // The rate is counted in faces of the mesh per second, 2048 per call.
    state.SetItemsProcessed(state.iterations() * view.faceCount);
}
BENCHMARK(CollideSphereMeshBench);

} // namespace
