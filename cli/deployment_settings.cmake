# Deployment settings of vorpak-cli. Packagers override them at configure
# time (-DVORPAK_GATEWAY_HOST=...); the defaults point at the stand-in
# gateways on loopback and at development keys. Every value is compiled into
# the generated header <vorpak/deployment_settings.h> as the body of a C string
# literal, so escape sequences such as \n are honoured.

function(vorpak_setting name default doc)
  set(${name} "${default}" CACHE STRING "${doc}")
endfunction()

set(_dev_client_id "DevClient000000000000000000000000000000000000000")
set(_dev_client_secret "DevSecret0000000000000000000000000000000000000000000000000000000")

vorpak_setting(VORPAK_GATEWAY_HOST "http://127.0.0.1:18443" "Main gateway: scheme, host and port")
vorpak_setting(VORPAK_GATEWAY_HOST_STAGING "http://127.0.0.1:18443" "Main gateway, staging")
vorpak_setting(VORPAK_SECOND_GATEWAY_HOST "http://127.0.0.1:18444" "Second gateway")
vorpak_setting(VORPAK_SECOND_GATEWAY_HOST_STAGING "http://127.0.0.1:18444" "Second gateway, staging")
vorpak_setting(VORPAK_SECOND_IMAGE_HOST "http://127.0.0.1:18444" "Software-image host of the second gateway")
vorpak_setting(VORPAK_SECOND_IMAGE_HOST_STAGING "http://127.0.0.1:18444" "Software-image host of the second gateway, staging")
vorpak_setting(VORPAK_PRIVATE_IMAGE_HOST "http://127.0.0.1:18081" "Plain-http software-image host")
vorpak_setting(VORPAK_PRIVATE_IMAGE_HOST_STAGING "http://127.0.0.1:18081" "Plain-http software-image host, staging")
vorpak_setting(VORPAK_CLIENT_ID "${_dev_client_id}" "OAuth client identifier of the main gateway")
vorpak_setting(VORPAK_CLIENT_ID_STAGING "${_dev_client_id}" "OAuth client identifier of the main gateway, staging")
vorpak_setting(VORPAK_CLIENT_SECRET "${_dev_client_secret}" "OAuth client secret of the main gateway")
vorpak_setting(VORPAK_CLIENT_SECRET_STAGING "${_dev_client_secret}" "OAuth client secret of the main gateway, staging")
vorpak_setting(VORPAK_SECOND_CLIENT_ID "00000000-0000-4000-8000-000000000001" "Client identifier of the second gateway")
vorpak_setting(VORPAK_SECOND_CLIENT_ID_STAGING "00000000-0000-4000-8000-000000000001" "Client identifier of the second gateway, staging")
vorpak_setting(VORPAK_SECOND_CLIENT_SECRET "00000000-0000-4000-8000-000000000002" "Client secret of the second gateway")
vorpak_setting(VORPAK_SECOND_CLIENT_SECRET_STAGING "00000000-0000-4000-8000-000000000002" "Client secret of the second gateway, staging")
vorpak_setting(VORPAK_LOCK_AES_KEY "ZGV2LWxvY2sta2V5LTAwMQ==" "Base64 AES-128 key of the lock and chipset files")
vorpak_setting(VORPAK_LOCK_AES_IV "ZGV2LWxvY2staXYtMDAwMQ==" "Base64 AES IV of the lock, chipset and token files")

# Fixed fields of the machine identifier. Never change them once deployed:
# stored token files are keyed on the identifier.
vorpak_setting(VORPAK_MACHINE_SERIAL "VPK7Q2" "Machine identifier: serial-number field (6 upper-case letters or digits)")
vorpak_setting(VORPAK_MACHINE_MAGIC "40917" "Machine identifier: magic-number field (5 digits)")
vorpak_setting(VORPAK_MACHINE_CPU_FALLBACK "CPU0NA" "Machine identifier: processor field when no model is found")
vorpak_setting(VORPAK_MACHINE_VOLUME_FALLBACK "VOL0NA" "Machine identifier: volume field when no volume is found")
vorpak_setting(VORPAK_MACHINE_ALPHABET "0123456789ABCDEFGHJKLMNPQRSTVWXY" "Machine identifier: 32-character alphabet (10 digits, 22 letters)")

vorpak_setting(VORPAK_PRODUCT_ID "5f1c2a7e-0b3d-4c6e-9a8f-1d2e3f4a5b6c" "Catalog identifier of the package manager")
vorpak_setting(VORPAK3_PRODUCT_ID "8a9b0c1d-2e3f-4a5b-8c6d-7e8f9a0b1c2d" "Catalog identifier of the version-3 package manager")
vorpak_setting(WSC_PRODUCT_ID "3c4d5e6f-7a8b-4c9d-8e0f-a1b2c3d4e5f6" "Catalog identifier of the software centre")
vorpak_setting(VORPAK_LEGACY_COMPONENT_ID "6e7f8a9b-0c1d-4e2f-9a3b-4c5d6e7f8a9b" "Component whose installed record goes before a reinstall of the package manager")

vorpak_setting(VORPAK_SMALL_RECORD_PRODUCT_ID "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a" "Catalog identifier of the product whose telemetry records are capped at 4096 bytes")
# Scrambling key of telemetry record files: only its first character is used.
# Never change it once deployed: stored records are only readable with it.
vorpak_setting(VORPAK_TELEMETRY_KEY "Z" "Telemetry record key (one character)")

vorpak_setting(VORPAK_EULA_TEXT
  "\\nTARVELIN SOFTWARE TERMS OF USE\\n\\nThe software you are about to install is licensed by Tarvelin under the\\nterms of use that accompany it. By accepting, you agree to be bound by\\nthose terms. If you do not agree, decline and the installation stops.\\n"
  "Terms-of-use notice shown before an installation (C string literal body)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/deployment_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/vorpak/deployment_settings.h @ONLY)
