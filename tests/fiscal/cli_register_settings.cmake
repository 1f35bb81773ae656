# zarvel-cli register --settings: the register the working folder's "[driver]" settings name, here
# the vendor library's stand-in (backend=atol), whose emulator keeps its tape in DIR/register.
# cmake -DCLI=path/to/zarvel-cli -DLIBRARY=path/to/libfptr10.so -DDIR=scratch/folder -P cli_register_settings.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

function(run expected_rc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "ZARVEL_STANDIN_REGISTER=${DIR}/register" ${RUN_ENV}
                          "${CLI}" register --settings ${ARGN}
                  WORKING_DIRECTORY "${DIR}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "register --settings ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}${err}")
  endif()
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${text}\" in:\n${out}")
  endif()
endfunction()

function(expect_not text)
  string(FIND "${out}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "did not expect \"${text}\" in:\n${out}")
  endif()
endfunction()

file(WRITE "${DIR}/Zarvel_simple_a.ini"
     "[driver]\nbackend=atol\nlibrary=${LIBRARY}\nport=tcpip\nip_address=192.168.1.10\nuser_password=30\n")
run(0 status)
expect("backend: atol")
expect("IPAddress=192.168.1.10")
expect("Port=2")
expect("driver version: 10.10.8.0")
expect("last document: 0")
expect_not("Password")
run(0 x-report)
expect("X report printed.")
file(READ "${DIR}/register/tape.txt" tape)
string(FIND "${tape}" "ОТЧЕТ БЕЗ ГАШЕНИЯ (X)" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the X report is not on the stand-in's tape:\n${tape}")
endif()
# The X report is no fiscal document: there is none yet.
run(0 last-document --json)
expect("\"number\": 0")
expect("\"fiscal_sign\": \"\"")
run(0 status --json)
# The X report is no fiscal document: the fiscal document number stays 0.
expect("\"last_document_number\": 0")
expect("\"backend\": \"atol\"")

# A wrong password: the driver's own text.
file(WRITE "${DIR}/Zarvel_simple_a.ini" "[driver]\nbackend=atol\nlibrary=${LIBRARY}\nuser_password=31\n")
run(1 status)
expect("Неверный пароль")

# No library where the settings point: where it was looked for.
file(WRITE "${DIR}/Zarvel_simple_a.ini" "[driver]\nbackend=atol\nlibrary=${DIR}/nowhere\n")
run(1 last-document)
expect("${DIR}/nowhere")
run(2 z-report)

# No library setting: the system's library search path finds it.
if(UNIX AND NOT APPLE)
  get_filename_component(folder "${LIBRARY}" DIRECTORY)
  file(WRITE "${DIR}/Zarvel_simple_a.ini" "[driver]\nbackend=atol\n")
  set(RUN_ENV "LD_LIBRARY_PATH=${folder}")
  run(0 status)
  expect("library: ")
  expect("libfptr10.so")
  set(RUN_ENV "LD_LIBRARY_PATH=${DIR}")
  run(1 status)
  expect("libfptr10.so (системный путь поиска библиотек)")
  set(RUN_ENV "")
endif()
file(REMOVE_RECURSE "${DIR}")
