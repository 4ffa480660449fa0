@echo off
rem Registers the stand-in service DevozORE (demand start) with the program
rem beside this script, lets interactive users query and start it, starts it
rem and waits until it runs, starting it again while it is stopped.
rem An existing registration is replaced, so the service always runs the
rem program beside this script.
rem Exit codes: 0 running, 3 devozore_service.exe missing, 4 sc create
rem failed, 5 not running after 60 seconds.
rem Delayed expansion keeps an ampersand in the folder path literal.
setlocal EnableExtensions EnableDelayedExpansion
set "SERVICE_EXE=%~dp0devozore_service.exe"
if not exist "!SERVICE_EXE!" exit /b 3
sc query DevozORE >nul 2>&1
if not errorlevel 1 (
  sc stop DevozORE >nul 2>&1
  sc delete DevozORE >nul 2>&1
)
sc create DevozORE binPath= "\"!SERVICE_EXE!\"" start= demand >nul 2>&1
if errorlevel 1 exit /b 4
rem Windows' defaults for a new service, except that interactive users (IU)
rem may also start it (RP), so that the program starts the registered
rem service without a consent prompt. Where this fails the service works
rem all the same; the program then runs this script to start it.
sc sdset DevozORE "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWRPLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)" >nul 2>&1
rem sc start also fails on a service that already runs; the polling decides.
sc start DevozORE >nul 2>&1
rem The state is read with for /f: it needs no findstr, whose exit code
rem cannot be trusted everywhere. ping -n 2 waits about one second.
set /a tries=0
:poll
set "STATE="
for /f "tokens=1,3" %%a in ('sc query DevozORE') do (
  if "%%a"=="STATE" set "STATE=%%b"
)
if "!STATE!"=="4" exit /b 0
rem A start that failed leaves the service stopped: the Service Control
rem Manager gave up on a program slow to start on a loaded machine (it waits
rem 30 seconds), or the program ended at once (its port was still taken).
rem It is started again while the minute lasts.
if "!STATE!"=="1" sc start DevozORE >nul 2>&1
set /a tries+=1
if !tries! geq 60 exit /b 5
ping -n 2 127.0.0.1 >nul 2>&1
goto poll
