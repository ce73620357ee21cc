# Throw-away TLS material for the stand-ins' tests, made with the openssl command in
# script mode. A stand-in's own script sets OPENSSL and OUT (-DOPENSSL=… -DOUT=…),
# includes this file and names what it needs with make_ca, make_leaf and
# make_self_signed. Elliptic-curve keys (P-256) keep the generation fast. Nothing here
# is a secret: the files live only in the build tree and are never shipped or committed.

if(NOT OPENSSL OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DOPENSSL=<openssl> -DOUT=<folder> -P <script>")
endif()
file(MAKE_DIRECTORY ${OUT})

file(WRITE ${OUT}/openssl.cnf [=[
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[client_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = clientAuth
]=])

function(run)
  execute_process(COMMAND ${OPENSSL} ${ARGN}
    WORKING_DIRECTORY ${OUT}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed:\n${output}")
  endif()
endfunction()

set(curve -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

# <name>.pem and <name>.key: a certificate authority.
function(make_ca name common_name)
  run(req -x509 -config openssl.cnf -extensions ca_ext ${curve}
      -keyout ${name}.key -out ${name}.pem -days 3650 -subj "/CN=${common_name}")
endfunction()

# <name>.pem and <name>.key, signed by the authority <ca>, with the extensions
# server_ext or client_ext.
function(make_leaf name common_name ca extensions)
  run(req -new -config openssl.cnf ${curve} -keyout ${name}.key -out ${name}.csr -subj "/CN=${common_name}")
  run(x509 -req -in ${name}.csr -CA ${ca}.pem -CAkey ${ca}.key -CAcreateserial -CAserial ${ca}.srl
      -out ${name}.pem -days 3650 -extfile openssl.cnf -extensions ${extensions})
  file(REMOVE ${OUT}/${name}.csr)
endfunction()

# <name>.pem and <name>.key: a certificate that no authority vouches for.
function(make_self_signed name common_name extensions)
  run(req -x509 -config openssl.cnf -extensions ${extensions} ${curve}
      -keyout ${name}.key -out ${name}.pem -days 3650 -subj "/CN=${common_name}")
endfunction()
