# Runs one script test: vuzir-run --once SCRIPT in a fresh working directory,
# then compares standard output with NAME.out and the exit status with
# NAME.code (0 when there is no such file). Keys for the line come from
# NAME.keys when present.
get_filename_component(name ${SCRIPT} NAME_WE)
get_filename_component(dir ${SCRIPT} DIRECTORY)
# NAME.prompts: the script plays the example prompts, made in PROMPTS by the
# prompts fixture; the script finds them at ../../voice from its folder.
if(EXISTS ${dir}/${name}.prompts AND NOT EXISTS ${PROMPTS}/en/menu.WAV)
  message(STATUS "SKIPPED: the example prompts are missing (espeak-ng and sox make them)")
  return()
endif()
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
set(keys)
if(EXISTS ${dir}/${name}.keys)
  file(READ ${dir}/${name}.keys k)
  string(STRIP "${k}" k)
  set(keys --keys ${k})
endif()
# NAME.loop: run as a line does (starting over) until the script calls Exit(.
set(once --once)
if(EXISTS ${dir}/${name}.loop)
  set(once)
endif()
# Sound goes to the null device, which paces playback in real time.
execute_process(COMMAND ${RUNNER} ${once} ${keys} --sound null ${SCRIPT}
                WORKING_DIRECTORY ${WORKDIR}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code
                TIMEOUT 120)
file(READ ${dir}/${name}.out expected)
set(expected_code 0)
if(EXISTS ${dir}/${name}.code)
  file(READ ${dir}/${name}.code expected_code)
  string(STRIP "${expected_code}" expected_code)
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs\n--- expected\n${expected}--- got\n${out}--- stderr\n${err}")
endif()
if(NOT code STREQUAL expected_code)
  message(FATAL_ERROR "exit status ${code}, expected ${expected_code}\n${err}")
endif()
