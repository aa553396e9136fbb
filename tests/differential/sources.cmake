# The reference model and the differential harness, for the seeded driver and the fuzzer.
set(ZEB9_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
set(ZEB9_DIFFERENTIAL_SOURCES
    ${ZEB9_TESTS_DIR}/model/adapter_model.cpp
    ${ZEB9_TESTS_DIR}/model/device_model.cpp
    ${ZEB9_TESTS_DIR}/model/draw_time_pixel_shader_model.cpp
    ${ZEB9_TESTS_DIR}/model/draw_time_vertex_shader_model.cpp
    ${ZEB9_TESTS_DIR}/model/redundant_blit_model.cpp
    ${ZEB9_TESTS_DIR}/model/render_target_clear_model.cpp
    ${ZEB9_TESTS_DIR}/model/shader_mark_model.cpp
    ${ZEB9_TESTS_DIR}/model/shader_substitution_model.cpp
    ${ZEB9_TESTS_DIR}/model/two_light_shader_model.cpp
    ${ZEB9_TESTS_DIR}/differential/canonical_log.cpp
    ${ZEB9_TESTS_DIR}/differential/session.cpp)
