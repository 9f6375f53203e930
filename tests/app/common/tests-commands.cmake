melvora_add_test(test_common_commands
  SOURCES CommandRunnerTest.cpp
  LIBS app_common melvora_qttest)
