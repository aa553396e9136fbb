vs_2_0
dcl_position v0
mvo r0, v0
mov r0.yx, v0
m4x4 oPos, v0, c[a0.x + 4
mov oD0, r0, r1
