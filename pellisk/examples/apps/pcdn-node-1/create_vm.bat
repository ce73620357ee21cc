@echo off
rem Creates the PCDN node VM
set "VM_NAME=zelto-pcdn-01"
set "VM_CPUS=2"
kestrovan launch --name %VM_NAME% --cpus %VM_CPUS%
