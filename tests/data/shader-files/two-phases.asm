; A ps_1_4 shader in the conventional syntax: comments after ; or //, colour letters,
; a co-issued pair and a phase.
ps_1_4
def c0, 0.5, 0.5, 0.5, 1
texcrd r0.rgb, t0            // the coordinates as a colour
texld r1, t1
bem r2.rg, r1, r0
phase
texld r3, r0_dz.xyz
mul_x2 r0.rgb, r3, c0_bx2
+mov_sat r0.a, -r1.b
