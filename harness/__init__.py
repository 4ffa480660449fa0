"""The test harness that the end-to-end and package tests (tests/),
scripts/run (scripts/run.py) and the felt benchmark (bench/felt/felt_bench.py)
share:

  e2e               what the tests under Wine share: where devozore.exe and
                    its prefix are, the channel names and answers, the Wine
                    call, the module set-up check, and HostTestCase, which
                    owns the service recorder and starts the program
  packages          what the package tests share: the build folder, the
                    version, the files each package holds, scripts/package
  driver            drives a program that hosts the engine stand-in over the
                    stand-in's test-driver connection, whose lines and events
                    are those of standins/engine/README.md
  channel_codec     the channel byte format, written for the driver on its own
  service_recorder  plays the local VPN service on 127.0.0.1:5431
  port_lock         the lock that whatever uses that port holds meanwhile
  start_up_checks   what every host of the engine has done by its first frame
  pe_image          reads what the tests and scripts/symbolize need of a PE
                    image (headers, sections, imports, the build id)
  wine_session      an Xvfb, a Wine prefix and the port lock, for scripts/run
                    and the benchmark
  paths             the places in the repository that these use, and the
                    program's installation in a prefix's Program Files

No test module imports another: what two of them need lives here. Everything
that imports the package runs as a module from the repository's root
(`python3 -m unittest -v tests.e2e.host_test`, `python3 -m scripts.run`):
Python then looks for modules in the root first, where it finds this
package."""
