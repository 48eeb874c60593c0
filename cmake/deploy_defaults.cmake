# Deployment settings: compiled-in defaults, each overridable at run time by the environment
# variable of the same name. Placeholder hosts under a reserved domain. The one place these values
# live: the main build and the fuzzing build both include this file.
set(OVRA_BROKER_URL_DEV "https://broker.dev.ovralyn.example" CACHE STRING "broker base URL, development")
set(OVRA_BROKER_URL_STAGING "https://broker.staging.ovralyn.example" CACHE STRING "broker base URL, staging")
set(OVRA_BROKER_URL_PROD "https://broker.ovralyn.example" CACHE STRING "broker base URL, production")
set(OVRA_MARKER_PIPELINE_DEV "devops-api.dev.ovralyn.example" CACHE STRING "pipeline service host marker, development")
set(OVRA_MARKER_PIPELINE_INTEGRATION "devops-api.integration.ovralyn.example" CACHE STRING "pipeline service host marker, integration")
set(OVRA_MARKER_CONSOLE_TEST "console.test.ovralyn.example" CACHE STRING "console host marker, test")
set(OVRA_MARKER_CONSOLE_DEV "console.dev.ovralyn.example" CACHE STRING "console host marker, development")
set(OVRA_MAX_RESULT_FILE_BYTES "2147483648" CACHE STRING "largest result file publishtestrecord reads, in bytes")
set(OVRA_IAM_CLIENT_SECRET "zx" CACHE STRING "IAM token client secret")
set(OVRA_PLUGIN_REPO_URL "https://plugins.nimbra.example" CACHE STRING "community plug-in repository URL")

# The plug-in's broker hosts and markers, and the SDK's token-client secret and plug-in repository.
configure_file(${OVRA_ROOT}/src/plugin/ovra/deploy_defaults.h.in
               ${CMAKE_BINARY_DIR}/generated/plugin/ovra/deploy_defaults.h @ONLY)
configure_file(${OVRA_ROOT}/src/sdk/deploy_defaults.h.in
               ${CMAKE_BINARY_DIR}/generated/sdk/deploy_defaults.h @ONLY)
