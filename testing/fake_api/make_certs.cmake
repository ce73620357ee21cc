# Makes a throw-away certificate authority and a server certificate for 127.0.0.1 and
# localhost, for the stand-in of the maker's API. Run with -DOPENSSL=… -DOUT=….
file(MAKE_DIRECTORY ${OUT})
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl failed: ${err}")
  endif()
endfunction()
file(WRITE ${OUT}/server.ext
  "basicConstraints=CA:FALSE\n"
  "keyUsage=digitalSignature,keyEncipherment\n"
  "extendedKeyUsage=serverAuth\n"
  "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Zelto test authority"
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    -keyout ca.key -out ca.pem)
run(${OPENSSL} req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr)
run(${OPENSSL} x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650
    -extfile server.ext -out server.pem)
# A certificate that no authority vouches for, for the refused-peer checks.
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=127.0.0.1"
    -addext "subjectAltName=IP:127.0.0.1" -keyout rogue.key -out rogue.pem)
file(WRITE ${OUT}/stamp "")
