# The built-in service address table is generated from data/sefaz/; the committed file must be
# what the data gives.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME engine_builtin_table_up_to_date
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/gen-services-table.py --check)
endif()
