// What the program builder refuses. Programs are built in constant evaluation, where calling
// one of these non-constexpr functions stops the compiler, whose message then names it.
#pragma once

namespace zeb9::assembly::rejected {

inline void write_mask_letters_not_in_xyzw_order() {}
inline void register_type_not_writable() {}
inline void register_number_out_of_range() {}
inline void relative_offset_out_of_range() {}
inline void relative_index_must_be_a0_component_or_aL() {}
inline void vs_1_1_relative_addressing_is_by_a0_x_only() {}
inline void vs_1_1_has_no_predication() {}
inline void predicate_must_be_p0() {}
inline void pred_takes_one_unpredicated_instruction() {}
inline void usage_index_out_of_range() {}
inline void def_needs_c_register() {}
inline void defi_needs_i_register() {}
inline void defb_needs_b_register() {}
inline void label_operand_must_be_l_register() {}
inline void modifiers_do_not_combine() {}

}  // namespace zeb9::assembly::rejected
