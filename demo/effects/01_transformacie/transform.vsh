; Object space to clip space through c0..c3 (the transposed world x view x projection).
m4x4 oPos, v0, c0
